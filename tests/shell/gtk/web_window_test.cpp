// Windows of the GTK backend as other X clients see them: title, fixed size, focus; requests from
// worker threads; close requests refused or let through.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "support/pages.hpp"
#include "support/process_runner.hpp"
#include "support/session.hpp"
#include "support/test_site.hpp"
#include "support/x_client.hpp"

namespace quarn::gui_test {
namespace {

TEST(Window, MainIsTitledFixedSizeAndFocused) {
  TestSite site = site_reporting_load();
  Session session(site.context({main_window()}));
  session.run([&](shell::AppHandle& app) {
    ASSERT_TRUE(session.reports().wait("main"));
    unsigned long xid = main_xid(app);
    ASSERT_NE(xid, 0u);

    std::string info = run_tool({"/usr/bin/xwininfo", "-id", hex_id(xid)});
    // The newline in the pattern ends the number, so a width of 4400 would not pass for 440.
    EXPECT_NE(info.find("Width: 440\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 450\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Map State: IsViewable"), std::string::npos) << info;

    // Equal minimum and maximum sizes are how a client tells a window manager that its window
    // cannot be resized.
    std::string hints = run_tool({"/usr/bin/xprop", "-id", hex_id(xid), "WM_NORMAL_HINTS"});
    EXPECT_NE(hints.find("program specified minimum size: 440 by 450"), std::string::npos) << hints;
    EXPECT_NE(hints.find("program specified maximum size: 440 by 450"), std::string::npos) << hints;

    std::string name = run_tool({"/usr/bin/xprop", "-id", hex_id(xid), "_NET_WM_NAME"});
    EXPECT_NE(name.find("= \"" + std::string(main_title) + "\""), std::string::npos) << name;

    EXPECT_TRUE(eventually([&] { return focused_window() == xid; }));
  });
}

// The requests return while the main thread is busy, and take effect later in the order made.
TEST(Window, RequestsFromAWorkerReturnAtOnceAndRunInOrder) {
  TestSite site = site_reporting_load();
  Session session(site.context({main_window()}));
  session.run([&](shell::AppHandle& app) {
    ASSERT_TRUE(session.reports().wait("main"));
    auto window = app.window("main");
    ASSERT_TRUE(window);

    std::mutex mutex;
    std::condition_variable released_cv;
    bool released = false;
    bool main_waited_out = false;
    // Parks the main thread until the body sets released, or for 10 s at most. Were hide, show or
    // focus to wait for the main thread, the body could not reach the release; the wait would then
    // run out and set main_waited_out, so the test fails instead of hanging.
    app.run_here_or_enqueue([&] {
      std::unique_lock lock(mutex);
      main_waited_out = !released_cv.wait_for(lock, 10s, [&] { return released; });
    });

    std::vector<bool> seen;  // written on the main thread only
    // Queues a look at the window's visibility behind the request made just before, so each entry
    // of seen shows the state that request left. The last of the four entries covers show and
    // focus together.
    auto record = [&] {
      app.run_here_or_enqueue(
          [&] { seen.push_back(gtk_widget_get_visible(GTK_WIDGET(find_toplevel(main_title)))); });
    };
    EXPECT_TRUE(window->hide());
    record();
    EXPECT_TRUE(window->show());
    record();
    EXPECT_TRUE(window->hide());
    record();
    EXPECT_TRUE(window->show());
    EXPECT_TRUE(window->focus());
    record();
    {
      // Set under the mutex, so the change cannot fall between the waiter's look at released and
      // its going to sleep.
      std::lock_guard lock(mutex);
      released = true;
    }
    released_cv.notify_all();
    // Once this empty job has run, so have the jobs queued before it, and main_waited_out and seen
    // can be read here without a lock.
    ASSERT_TRUE(app.run_and_wait([] {}));
    EXPECT_FALSE(main_waited_out) << "a request waited for the busy main thread";
    EXPECT_EQ(seen, (std::vector<bool>{false, true, false, true}));
    unsigned long xid = main_xid(app);
    EXPECT_TRUE(eventually([&] { return focused_window() == xid; }));
  });
}

// Without a window manager, focus moves between the application's windows on request.
TEST(Window, FocusFromAWorkerTakesTheFocus) {
  TestSite site = site_reporting_load();
  // "other" may make the application's own calls (its page reports), none of the built-ins.
  Session session(site.context({main_window(), other_window("other", "other.html")},
                               {{"main", granted_calls()}, {"other", {}}}));
  session.run([&](shell::AppHandle& app) {
    ASSERT_TRUE(session.reports().wait("main"));
    ASSERT_TRUE(session.reports().wait("other"));
    unsigned long main_id = main_xid(app);
    unsigned long other_id =
        on_main(app, [] { return x_window_of(find_toplevel("Other other")); }).value_or(0);
    ASSERT_NE(main_id, 0u);
    ASSERT_NE(other_id, 0u);
    // In the first round main may have the focus already, so its check could pass without a move;
    // in the second, other holds the focus and main has to take it back.
    for (int round = 0; round < 2; ++round) {
      ASSERT_TRUE(app.window("main")->focus());
      EXPECT_TRUE(eventually([&] { return focused_window() == main_id; })) << round;
      ASSERT_TRUE(app.window("other")->focus());
      EXPECT_TRUE(eventually([&] { return focused_window() == other_id; })) << round;
    }
    // A hidden window takes no focus; shown again, it can.
    ASSERT_TRUE(app.window("main")->hide());
    ASSERT_TRUE(app.window("main")->focus());
    // Lets the hide and the focus request take effect first; the check then shows that focusing
    // did not bring the hidden window back.
    ASSERT_TRUE(app.run_and_wait([] {}));
    EXPECT_FALSE(toplevel_visible(app, main_title));
    ASSERT_TRUE(app.window("main")->show());
    ASSERT_TRUE(app.window("main")->focus());
    EXPECT_TRUE(eventually([&] { return focused_window() == main_id; }));
  });
}

struct CloseCase {
  const char* name;
  bool refuse;
};

class CloseRequest : public testing::TestWithParam<CloseCase> {};

TEST_P(CloseRequest, IsDecidedByTheWindowEventHandler) {
  bool refuse = GetParam().refuse;
  TestSite site = site_reporting_load();
  std::atomic<int> close_requests{0};
  SessionOptions options;
  // Captures refuse and close_requests by reference, which holds because both are declared before
  // the session and so outlive it. A close request that is not refused closes the window.
  options.window_events = [&](shell::AppHandle&, shell::Window& window, shell::WindowEvent& event) {
    if (event.kind != shell::WindowEvent::Kind::close_requested) return;
    EXPECT_EQ(window.label(), "main");
    ++close_requests;
    if (refuse) event.refuse_close();
  };
  Session session(site.context({main_window()}), std::move(options));
  session.run([&](shell::AppHandle& app) {
    ASSERT_TRUE(session.reports().wait("main"));
    unsigned long xid = main_xid(app);
    ASSERT_NE(xid, 0u);
    ASSERT_TRUE(send_close_request(xid));
    ASSERT_TRUE(eventually([&] { return close_requests.load() == 1; }));
    // The count goes up before refuse_close is called, so a count of 1 does not yet mean the
    // request is settled; this round trip through the main thread lets the handling finish before
    // the window is looked at.
    ASSERT_TRUE(app.run_and_wait([] {})) << "the loop goes on either way";
    if (refuse) {
      EXPECT_TRUE(app.window("main"));
      EXPECT_TRUE(toplevel_visible(app, main_title));
      auto info = test::run_process({"/usr/bin/xwininfo", "-id", hex_id(xid)});
      EXPECT_NE(info.out.find("Map State: IsViewable"), std::string::npos) << info.out;
    } else {
      EXPECT_FALSE(app.window("main"));
      EXPECT_FALSE(
          on_main(app, [] { return find_toplevel(main_title) != nullptr; }).value_or(true));
      // xwininfo exits with an error once the X server no longer knows the window id, which may be
      // slightly after the application dropped the window, hence the polling.
      EXPECT_TRUE(eventually([&] {
        return test::run_process({"/usr/bin/xwininfo", "-id", hex_id(xid)}).exit_code != 0;
      }));
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Cases, CloseRequest,
                         testing::Values(CloseCase{"Refused", true}, CloseCase{"Allowed", false}),
                         [](const testing::TestParamInfo<CloseCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace quarn::gui_test
