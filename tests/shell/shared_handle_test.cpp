// The handle that the application shares with other threads (AppHandle::share): its calls reach
// the application while it runs, fail once it has ended, and are never inside it while it is
// destroyed. On the fake backend, through the core that every backend shares.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "fake/fake_app.hpp"
#include "fake/running_app.hpp"
#include "shell/messages.hpp"

namespace quarn::shell::fake {
namespace {

using namespace std::chrono_literals;

TEST(SharedHandle, PassesCallsOnWhileTheApplicationRunsAndFailsThemOnceItEnded) {
  auto running =
      std::make_unique<RunningApp>(Handlers{}, context_with_main_window(), RunEventHandler{});
  auto& fake = running->fake();
  ASSERT_TRUE(fake.wait_until_ready(5s));
  ASSERT_TRUE(fake.state().manage<int>(7));
  std::shared_ptr<AppHandle> shared = fake.share();
  EXPECT_EQ(shared->share(), shared);
  EXPECT_TRUE(shared->emit("before", 1).has_value());
  ASSERT_TRUE(fake.events().wait_for_count(1, 5s));
  EXPECT_NE(shared->window("main"), nullptr);
  shared->request_exit(3);  // nothing holds it
  ASSERT_EQ(running->wait_for_end(5s), std::optional<int>(3));

  // Ended, then destroyed: the handle answers as after the end, and what it keeps stays usable.
  for (bool destroyed : {false, true}) {
    SCOPED_TRACE(destroyed ? "destroyed" : "ended");
    if (destroyed) running.reset();
    auto emitted = shared->emit("after", 2);
    ASSERT_FALSE(emitted.has_value());
    EXPECT_EQ(emitted.error(), messages::loop_stopped);
    EXPECT_EQ(shared->window("main"), nullptr);
    EXPECT_EQ(shared->resource_dir(), std::nullopt);
    shared->request_exit(0);
    EXPECT_FALSE(shared->run_here_or_enqueue([] {}));
    ASSERT_NE(shared->state().get<int>(), nullptr);
    EXPECT_EQ(*shared->state().get<int>(), 7);
    bool dropped = false;
    shared->blocking_pool().submit([] {}, [&dropped] { dropped = true; });
    EXPECT_TRUE(dropped);
    EXPECT_FALSE(shared->create_menu_item("x", "X", true).has_value());
  }
}

// Threads keep calling while the application ends and is destroyed, and once more after: the
// end waits for calls in progress, and no call after it reaches the application (a sanitizer
// build reports one that touched it destroyed).
TEST(SharedHandle, NoCallIsInsideTheApplicationWhileItIsDestroyed) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    auto running =
        std::make_unique<RunningApp>(Handlers{}, context_with_main_window(), RunEventHandler{});
    ASSERT_TRUE(running->fake().wait_until_ready(5s));
    std::shared_ptr<AppHandle> shared = running->fake().share();
    std::atomic<bool> destroyed{false};
    std::atomic<int> calls{0};
    std::atomic<int> passed_after_destruction{0};
    std::vector<std::thread> callers;
    for (int caller = 0; caller < 4; ++caller) {
      callers.emplace_back([&, caller] {
        for (;;) {
          bool after = destroyed.load();
          bool passed = shared->emit("tick", caller).has_value();
          (void)shared->window("main");
          ++calls;
          if (passed && after) ++passed_after_destruction;
          if (after) return;  // a call made once the application was gone, and failed
        }
      });
    }
    while (calls.load() < 200) std::this_thread::yield();
    running.reset();
    destroyed = true;
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(passed_after_destruction.load(), 0);
  }
}

}  // namespace
}  // namespace quarn::shell::fake
