/*
 * Checks what a blocking pool promises for each job: its continuation gets the job's result, or an
 * empty optional if the job threw, was dropped at shutdown or could get no thread. Most tests go
 * through run_job, which turns the continuation into a future. Where order matters, a job signals
 * one promise when it starts and then waits on another, so the test knows that a worker is
 * occupied before it goes on. Waits on futures have a time limit, so a lost continuation fails the
 * test instead of hanging it.
 */
#include "shell/blocking_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/waiting.hpp"

namespace quarn::shell {
namespace {

using namespace std::chrono_literals;

// What a job's continuation was given, and on which thread it ran.
struct Delivery {
  // Empty when the job gave no value, whether it threw or never ran.
  std::optional<int> result;
  std::thread::id thread;
};

// A promise cannot be copied, so it is shared: the lambda stays copyable, and the promise lives on
// after this function returns. If the pool discarded the continuation without calling it, get()
// would throw a broken-promise error rather than give an empty result.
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
  // The int is there because it does not derive from std::exception, so a handler for that type
  // alone would miss it. One pool runs all three jobs, which shows that a throw does not stop it
  // from taking the next.
  const std::vector<std::function<int()>> throwing = {
      []() -> int { throw std::runtime_error("fault"); },
      []() -> int { throw 7; },
      []() -> int { throw std::bad_alloc(); },
  };
  BlockingPool pool;
  for (std::size_t i = 0; i < throwing.size(); ++i) {
    SCOPED_TRACE(i);
    auto delivery = run_job(pool, throwing[i]);
    ASSERT_EQ(delivery.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(delivery.get().result, std::nullopt);
  }
}

// The continuation is still called although the job is not, so a caller waiting for an answer is
// not left without one.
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
  // The first worker starts at once; the second is held back, so its job has to queue.
  std::function<void()> held_worker;
  int starts = 0;
  BlockingPool pool(BlockingPool::default_idle_limit,
                    [&held_worker, &starts](std::function<void()> work) {
                      // Returning true for the held worker tells the pool that a thread is on its
                      // way, so the second job stays queued instead of being refused.
                      if (++starts == 1) return start_detached_thread(std::move(work));
                      held_worker = std::move(work);
                      return true;
                    });
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<void> started;
  auto first = run_job(pool, [&started, released] {
    started.set_value();
    released.wait();
    return 1;
  });
  // Without this wait, shutdown could find the first job still in the queue and drop it too.
  ASSERT_EQ(started.get_future().wait_for(5s), std::future_status::ready);
  auto second = run_job(pool, [] { return 2; });

  pool.shutdown();
  // The second job is answered before the first is released, so shutdown does not wait for running
  // jobs before it drops queued ones.
  ASSERT_EQ(second.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(second.get().result, std::nullopt);

  release.set_value();
  ASSERT_EQ(first.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(first.get().result, std::optional<int>(1));
  // Shows that the pool did ask for a second worker; an empty function would throw when the thread
  // called it.
  ASSERT_TRUE(held_worker);
  std::thread(held_worker).join();  // a worker that starts after shutdown ends at once
}

TEST(BlockingPool, ASlowJobDoesNotHoldUpTheNext) {
  BlockingPool pool;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<void> started;
  auto slow = run_job(pool, [&started, released] {
    started.set_value();
    released.wait();
    return 1;
  });
  // The slow job holds a worker before the quick one is even submitted, and holds it until
  // the quick one has been answered.
  ASSERT_EQ(started.get_future().wait_for(5s), std::future_status::ready);
  // Had the quick job been queued behind the slow one, its wait would run out, since release is
  // set only afterwards.
  auto quick = run_job(pool, [] { return 2; });
  ASSERT_EQ(quick.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(quick.get().result, std::optional<int>(2));
  release.set_value();
  ASSERT_EQ(slow.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(slow.get().result, std::optional<int>(1));
}

TEST(BlockingPool, ARunningJobOutlivesThePool) {
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<void> started;
  std::future<Delivery> delivery;
  {
    // The promises are declared outside this block because the job goes on using them after the
    // pool is gone. A destructor that waited for the job would never return, as release is set
    // only after the block.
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

TEST(BlockingPool, AJobThatCannotGetAThreadGivesNoResultAndTheCountRecovers) {
  std::atomic<bool> threads_fail{true};
  // Returning false reports that no thread could be started. The flag is read on each call, so
  // clearing it later lets the same pool start workers again.
  BlockingPool pool(BlockingPool::default_idle_limit, [&threads_fail](std::function<void()> work) {
    return !threads_fail && start_detached_thread(std::move(work));
  });
  bool ran = false;
  auto refused = run_job(pool, [&ran] {
    ran = true;
    return 1;
  });
  ASSERT_EQ(refused.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(refused.get().result, std::nullopt);
  EXPECT_FALSE(ran);
  // A worker that was counted but never started must be taken off again, or the count would stay
  // above zero.
  EXPECT_EQ(pool.threads(), 0u);

  threads_fail = false;
  auto next = run_job(pool, [] { return 2; });
  ASSERT_EQ(next.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(next.get().result, std::optional<int>(2));
}

TEST(BlockingPool, NoJobWaitsForAnotherAndIdleWorkersEnd) {
  constexpr int held_jobs = 24;  // more than any fixed cap this pool ever had
  // ThreadSanitizer's runtime starts a thread of its own with the process's second thread: it
  // belongs to the resting level.
  std::thread([] {}).join();
  // Measured before the pool exists, as the level the process has to come back to.
  const std::size_t resting = test::thread_count();
  // A short idle limit, so that the workers can end well within the 10 seconds allowed at the
  // bottom.
  BlockingPool pool(50ms);
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<int> running{0};
  std::vector<std::future<Delivery>> held;
  for (int i = 0; i < held_jobs; ++i) {
    held.push_back(run_job(pool, [released, &running, i] {
      ++running;
      released.wait();
      return i;
    }));
  }
  // No job can return before release, so all 24 can be running only if each has a worker of its
  // own. The quick job below then needs a 25th.
  ASSERT_TRUE(test::wait_until([&] { return running == held_jobs; }, 10s));

  auto quick = run_job(pool, [] { return -1; });
  ASSERT_EQ(quick.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(quick.get().result, std::optional<int>(-1));

  release.set_value();
  for (int i = 0; i < held_jobs; ++i) {
    ASSERT_EQ(held[i].wait_for(5s), std::future_status::ready);
    EXPECT_EQ(held[i].get().result, std::optional<int>(i));
  }
  // Both counts are needed: the pool's own could reach zero while its threads still existed in the
  // process.
  EXPECT_TRUE(
      test::wait_until([&] { return pool.threads() == 0 && test::thread_count() <= resting; }, 10s))
      << pool.threads() << " workers, " << test::thread_count() << " threads against " << resting;
}

}  // namespace
}  // namespace quarn::shell
