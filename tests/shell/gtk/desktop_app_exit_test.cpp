// The exit path: every request meets the run-event handler; a held one is dropped and the loop
// goes on; one that passes ends `run` with its status, after which the application takes no
// more requests and nothing waits for it.
#include <gtest/gtest.h>

#include <thread>

#include "shell/gtk/desktop_app.hpp"
#include "support/pages.hpp"
#include "support/session.hpp"
#include "support/test_site.hpp"

namespace quarn::gui_test {
namespace {

struct Seen {
  shell::RunEvent::Kind kind;
  int status;
  bool held;
  bool operator==(const Seen&) const = default;
};

TEST(Exit, HeldRequestIsDroppedAndALaterOnePassesWithItsStatus) {
  TestSite site = site_reporting_load();
  Session session(site.context({main_window()}));
  std::vector<Seen> seen;  // main thread
  std::shared_ptr<shell::Window> kept_window;
  std::atomic<bool> first_handled{false};
  int status = session.run(
      [&](shell::AppHandle& app) {
        ASSERT_TRUE(session.reports().wait("main"));
        kept_window = app.window("main");
        app.request_exit(7);
        ASSERT_TRUE(eventually([&] { return first_handled.load(); }));
        EXPECT_TRUE(app.run_and_wait([] {})) << "the held request left the loop running";
        EXPECT_TRUE(app.window("main"));
        app.request_exit(42);
      },
      [&](shell::AppHandle&, shell::RunEvent& event) {
        if (event.kind == shell::RunEvent::Kind::exit_requested && event.exit_status == 7) {
          event.hold();
          first_handled = true;
        }
        seen.push_back({event.kind, event.exit_status, event.held()});
      });
  EXPECT_EQ(status, 42);
  using Kind = shell::RunEvent::Kind;
  EXPECT_EQ(seen, (std::vector<Seen>{{Kind::ready, 0, false},
                                     {Kind::exit_requested, 7, true},
                                     {Kind::exit_requested, 42, false},
                                     {Kind::exit, 42, false}}));

  // Afterwards every request fails quietly.
  shell::AppHandle& app = session.app().handle();
  bool ran = false;
  EXPECT_FALSE(app.run_here_or_enqueue([&] { ran = true; }));
  EXPECT_FALSE(app.run_and_wait([&] { ran = true; }));
  EXPECT_FALSE(ran);
  EXPECT_FALSE(app.emit("quarn-status", Json::object()));
  ASSERT_TRUE(kept_window);
  EXPECT_FALSE(kept_window->show());
  EXPECT_FALSE(kept_window->focus());
  EXPECT_FALSE(kept_window->hide());
  EXPECT_FALSE(app.window("main"));
  std::thread worker([&] {
    EXPECT_FALSE(app.run_and_wait([&] { ran = true; }));
    EXPECT_FALSE(app.emit("quarn-error", "late"));
  });
  worker.join();
  EXPECT_FALSE(ran);
}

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
  shell::MainThreadQueue& queue = dynamic_cast<shell::gtk::DesktopApp&>(session.app()).queue();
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
