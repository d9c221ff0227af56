// The exit path on GTK: a thread waiting for the main thread when an exit passes gets its answer.
// Held and passing requests are the shell's contract (contract_test.cpp).
#include <gtest/gtest.h>

#include <thread>

#include "shell/gtk/desktop_app.hpp"
#include "support/pages.hpp"
#include "support/session.hpp"
#include "support/test_site.hpp"

namespace quarn::gui_test {
namespace {

// A thread waiting in run_and_wait when the loop stops gets false back, and its work never runs.
TEST(Exit, RunAndWaitReturnsWhenTheLoopStopsMeanwhile) {
  TestSite site = site_reporting_load();
  Session session(site.context({main_window()}));
  std::atomic<bool> waiter_ran{false};
  std::optional<bool> waiter_result;
  std::thread waiter;
  // Outlives the driver: the main thread may still be leaving its wait when the driver is done.
  std::mutex mutex;
  std::condition_variable cv;
  bool released = false;
  bool busy = false;
  shell::MainThreadQueue& queue = *dynamic_cast<shell::gtk::DesktopApp&>(session.app()).queue();
  int status = session.run([&](shell::AppHandle& app) {
    ASSERT_TRUE(session.reports().wait("main"));
    // Keep the main thread busy so the exit and the waiter's work queue up behind it.
    app.run_here_or_enqueue([&] {
      std::unique_lock lock(mutex);
      busy = true;
      cv.notify_all();
      cv.wait_for(lock, 10s, [&] { return released; });
    });
    {
      std::unique_lock lock(mutex);
      ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return busy; }));
    }
    app.request_exit(5);
    waiter = std::thread([&] { waiter_result = app.run_and_wait([&] { waiter_ran = true; }); });
    EXPECT_TRUE(queue.wait_until_waiting(2, 10s))
        << "the exit or the waiter's work was never queued";
    {
      std::lock_guard lock(mutex);
      released = true;
    }
    cv.notify_all();
  });
  waiter.join();
  EXPECT_EQ(status, 5);
  ASSERT_TRUE(waiter_result.has_value());
  EXPECT_FALSE(*waiter_result);
  EXPECT_FALSE(waiter_ran.load());
}

}  // namespace
}  // namespace quarn::gui_test
