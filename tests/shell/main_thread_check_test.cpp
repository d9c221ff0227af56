// The core's main-thread rule, as a test build enforces it on every backend: while the loop runs,
// a main-thread-only entry called from another thread ends the process with one line naming the
// entry; on the main thread, before the loop runs and once it ended, every caller passes.
#include "shell/core/main_thread_check.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "fake/event_loop.hpp"
#include "fake/running_app.hpp"

namespace quarn::shell {
namespace {

using namespace std::chrono_literals;

#if defined(QUARN_THREAD_CHECKS) && QUARN_THREAD_CHECKS

void an_entry(const MainThreadQueue& queue) { QUARN_CORE_MAIN_THREAD_ONLY(queue); }

TEST(CoreMainThreadCheckDeathTest, AnotherThreadWhileTheLoopRunsEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        fake::RunningApp running({}, fake::context_with_main_window(), {});
        if (!running.fake().wait_until_ready(10s)) return;
        an_entry(*running.fake().queue());  // this thread is not the loop's
      },
      "an_entry.*called on another thread; only the main thread may call it");
}

TEST(CoreMainThreadCheck, OnTheMainThreadBeforeTheLoopAndAfterItEveryCallerPasses) {
  auto unbound = fake::EventLoop::create();
  an_entry(*unbound);  // no loop yet: nobody is the main thread

  auto bound = fake::EventLoop::create();
  bound->bind_to_this_thread();
  an_entry(*bound);  // the main thread itself

  fake::RunningApp running({}, fake::context_with_main_window(), {});
  ASSERT_TRUE(running.fake().wait_until_ready(10s));
  bool ran_there = false;
  ASSERT_TRUE(running.fake().run_and_wait([&] {
    an_entry(*running.fake().queue());
    ran_there = true;
  }));
  EXPECT_TRUE(ran_there);
  running.fake().stop();
  ASSERT_TRUE(running.wait_for_end(10s).has_value());
  an_entry(*running.fake().queue());  // the loop ended: any thread passes
}

#else

TEST(CoreMainThreadCheck, IsNothingWithoutThreadChecks) {
  GTEST_SKIP() << "this build has no thread checks (QUARN_THREAD_CHECKS)";
}

#endif

}  // namespace
}  // namespace quarn::shell
