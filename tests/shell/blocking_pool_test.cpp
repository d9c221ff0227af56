#include "shell/blocking_pool.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>

namespace quarn::shell {
namespace {

using namespace std::chrono_literals;

// What a job's continuation was given, and on which thread it ran.
struct Delivery {
  std::optional<int> result;
  std::thread::id thread;
};

std::future<Delivery> run_job(BlockingPool& pool, std::function<int()> job) {
  auto delivered = std::make_shared<std::promise<Delivery>>();
  auto future = delivered->get_future();
  pool.run<int>(std::move(job), [delivered](std::optional<int> result) {
    delivered->set_value(Delivery{result, std::this_thread::get_id()});
  });
  return future;
}

TEST(BlockingPool, HandsTheJobsResultToTheContinuationOnAWorker) {
  BlockingPool pool;
  auto delivery = run_job(pool, [] { return 42; });
  ASSERT_EQ(delivery.wait_for(5s), std::future_status::ready);
  auto got = delivery.get();
  EXPECT_EQ(got.result, std::optional<int>(42));
  EXPECT_NE(got.thread, std::this_thread::get_id());
}

TEST(BlockingPool, AJobThatThrowsGivesNoResult) {
  const std::vector<std::function<int()>> throwing = {
      [] () -> int { throw std::runtime_error("fault"); },
      [] () -> int { throw 7; },
      [] () -> int { throw std::bad_alloc(); },
  };
  BlockingPool pool;
  for (std::size_t i = 0; i < throwing.size(); ++i) {
    SCOPED_TRACE(i);
    auto delivery = run_job(pool, throwing[i]);
    ASSERT_EQ(delivery.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(delivery.get().result, std::nullopt);
  }
}

TEST(BlockingPool, AJobSubmittedAfterShutdownIsDroppedWithNoResult) {
  BlockingPool pool;
  pool.shutdown();
  bool ran = false;
  auto delivery = run_job(pool, [&ran] {
    ran = true;
    return 1;
  });
  ASSERT_EQ(delivery.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(delivery.get().result, std::nullopt);
  EXPECT_FALSE(ran);
}

TEST(BlockingPool, QueuedJobsAreDroppedAtShutdownWhileARunningOneFinishes) {
  BlockingPool pool(1);  // one worker, so the second job has to queue
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<void> started;
  auto first = run_job(pool, [&started, released] {
    started.set_value();
    released.wait();
    return 1;
  });
  ASSERT_EQ(started.get_future().wait_for(5s), std::future_status::ready);
  auto second = run_job(pool, [] { return 2; });

  pool.shutdown();
  ASSERT_EQ(second.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(second.get().result, std::nullopt);

  release.set_value();
  ASSERT_EQ(first.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(first.get().result, std::optional<int>(1));
}

TEST(BlockingPool, ASlowJobDoesNotHoldUpTheNext) {
  BlockingPool pool;
  std::promise<void> release;
  auto released = release.get_future().share();
  auto slow = run_job(pool, [released] {
    released.wait();
    return 1;
  });
  auto quick = run_job(pool, [] { return 2; });
  ASSERT_EQ(quick.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(quick.get().result, std::optional<int>(2));
  EXPECT_EQ(slow.wait_for(0s), std::future_status::timeout);
  release.set_value();
  ASSERT_EQ(slow.wait_for(5s), std::future_status::ready);
}

TEST(BlockingPool, ARunningJobOutlivesThePool) {
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<void> started;
  std::future<Delivery> delivery;
  {
    BlockingPool pool;
    delivery = run_job(pool, [&started, released] {
      started.set_value();
      released.wait();
      return 3;
    });
    ASSERT_EQ(started.get_future().wait_for(5s), std::future_status::ready);
  }  // destroyed while its job still runs
  release.set_value();
  ASSERT_EQ(delivery.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(delivery.get().result, std::optional<int>(3));
}

}  // namespace
}  // namespace quarn::shell
