// Work handed to the main thread: in order from each thread, inline on the main thread itself,
// and run_and_wait returning once the work has run.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include "base/result.hpp"
#include "support/pages.hpp"
#include "support/session.hpp"
#include "support/test_site.hpp"

namespace quarn::gui_test {
namespace {

// Two threads post 200 numbered items each. How the two runs interleave is left open; only each
// thread's own sequence is checked.
TEST(Posting, WorkFromWorkersRunsOnTheMainThreadInOrder) {
  TestSite site = site_reporting_load();
  std::thread::id main_thread = std::this_thread::get_id();
  Session session(site.context({main_window()}));
  session.run([&](shell::AppHandle& app) {
    // Main thread only.
    std::vector<std::pair<int, int>> order;
    bool all_on_main = true;
    auto post_from = [&](int thread) {
      for (int n = 0; n < 200; ++n) {
        // thread and n are copied into the work, since an item may run after the loop has moved
        // on. A refused post ends only this lambda, and the count of 400 then fails too.
        ASSERT_TRUE(app.run_here_or_enqueue([&, thread, n] {
          all_on_main = all_on_main && std::this_thread::get_id() == main_thread;
          order.emplace_back(thread, n);
        }));
      }
    };
    std::thread first(post_from, 1);
    std::thread second(post_from, 2);
    first.join();
    second.join();
    // Posted after both joins, so this empty item queues behind all 400 others. Once it has run,
    // nothing writes order or all_on_main any more and they can be read here without a lock.
    ASSERT_TRUE(app.run_and_wait([] {}));
    ASSERT_EQ(order.size(), 400u);
    EXPECT_TRUE(all_on_main);
    for (int thread : {1, 2}) {
      std::vector<int> seen;
      // With (1,0), (2,0), (1,1) in order, thread 1 gives 0, 1 and thread 2 gives 0.
      for (auto [from, n] : order) {
        if (from == thread) seen.push_back(n);
      }
      EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << "thread " << thread;
    }
  });
}

TEST(Posting, OnTheMainThreadWorkRunsBeforeTheCallReturns) {
  TestSite site = site_reporting_load();
  std::vector<std::string> order;
  SessionOptions options;
  options.setup = [&](shell::AppHandle& app) -> Result<void> {
    EXPECT_TRUE(app.run_here_or_enqueue([&] { order.push_back("run here"); }));
    // Pushed straight after the call: had the work only been queued, this entry would come before
    // "run here".
    order.push_back("after run here");
    EXPECT_TRUE(app.run_and_wait([&] { order.push_back("run and wait"); }));
    order.push_back("after run and wait");
    return {};
  };
  Session session(site.context({main_window()}), std::move(options));
  session.run([](shell::AppHandle&) {});
  EXPECT_EQ(order, (std::vector<std::string>{"run here", "after run here", "run and wait",
                                             "after run and wait"}));
}

TEST(Posting, RunAndWaitReturnsAfterTheWorkRan) {
  TestSite site = site_reporting_load();
  std::thread::id main_thread = std::this_thread::get_id();
  Session session(site.context({main_window()}));
  session.run([&](shell::AppHandle& app) {
    for (int round = 0; round < 20; ++round) {
      int value = 0;
      std::thread::id ran_on;
      ASSERT_TRUE(app.run_and_wait([&] {
        // Never 0, even in round 0, so a return before the work ran would leave value at 0 and
        // show.
        value = round + 1;
        ran_on = std::this_thread::get_id();
      }));
      EXPECT_EQ(value, round + 1);
      EXPECT_EQ(ran_on, main_thread);
    }
  });
}

// The blocking pool runs jobs off the main thread and hands results to continuations.
TEST(Posting, BlockingPoolRunsOffTheMainThread) {
  TestSite site = site_reporting_load();
  std::thread::id main_thread = std::this_thread::get_id();
  Session session(site.context({main_window()}));
  session.run([&](shell::AppHandle& app) {
    std::promise<std::thread::id> ran_on;
    std::promise<std::optional<int>> result;
    app.blocking_pool().run<int>(
        [&] {
          ran_on.set_value(std::this_thread::get_id());
          return 21 * 2;
        },
        [&](std::optional<int> value) { result.set_value(value); });
    auto value = result.get_future();
    // A bounded wait, so a continuation that never comes fails the test instead of hanging it in
    // get.
    ASSERT_EQ(value.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(value.get(), 42);
    // The job sets ran_on before it returns its result, so this get does not block once the result
    // is here.
    EXPECT_NE(ran_on.get_future().get(), main_thread);
  });
}

}  // namespace
}  // namespace quarn::gui_test
