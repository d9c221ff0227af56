// The thread rule of the GTK backend, as a test build enforces it: while the application's loop
// runs, a main-thread-only entry called from another thread (here the session's driver) ends the
// process with one line naming the entry. Each case first makes what it needs on the main thread,
// where the same entries pass.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "shell/core/page_route.hpp"
#include "shell/gtk/announcer.hpp"
#include "shell/gtk/bridge_calls.hpp"
#include "shell/gtk/desktop_notifier.hpp"
#include "shell/gtk/glib_ptr.hpp"
#include "shell/gtk/main_loop.hpp"
#include "shell/gtk/tray/tray_icon.hpp"
#include "shell/gtk/tray/tray_watcher.hpp"
#include "shell/gtk/web_window.hpp"
#include "shell/gtk/window_registry.hpp"
#include "support/case_name.hpp"
#include "support/pages.hpp"
#include "support/session.hpp"
#include "support/test_site.hpp"
#include "support/tray_options.hpp"

namespace quarn::gui_test {
namespace {

using shell::gtk::WebWindow;

// Stands in for the host that WebWindow::create() asks for. It answers close_requested() with
// false and drops the rest, so nothing in a case depends on what a window reports.
class NoHost final : public shell::gtk::WindowHost {
 public:
  bool close_requested(WebWindow&) override { return false; }
  void window_event(WebWindow&, shell::WindowEvent::Kind) override {}
  void page_message(WebWindow&, JSCValue*, WebKitScriptMessageReply*) override {}
  void window_destroyed(WebWindow&) override {}
};

// A hidden window of our own, made and dropped on the main thread.
class OwnWindow {
 public:
  // Cases build this on the driver thread, so the body hands the GTK work to the main thread
  // through on_main(). The lambda returns true only because on_main() hands back a result, which
  // is empty when there is none.
  explicit OwnWindow(shell::AppHandle& app) : app_(app) {
    on_main(app_, [this] {
      context_ = shell::gtk::adopt(webkit_web_context_new_ephemeral());
      shell::WindowConfig config{.label = "own",
                                 .url = "index.html",
                                 .title = "own",
                                 .width = 200,
                                 .height = 100,
                                 .visible = false};
      auto made = WebWindow::create(config, context_.get(), host_);
      // A failed create() leaves window_ null rather than failing here. That is why each case
      // asserts on get() before it uses the window.
      if (made) window_ = std::move(*made);
      return true;
    });
  }
  // Also runs on the driver thread, when the case's scope ends. Both pointers are emptied on the
  // main thread, so the member destructors that follow on the driver thread find nothing left to
  // release. The window goes before the context it was created with.
  ~OwnWindow() {
    on_main(app_, [this] {
      window_.reset();
      context_.reset();
      return true;
    });
  }
  // A copy or move would leave the window with a reference to another object's host_.
  OwnWindow(const OwnWindow&) = delete;
  OwnWindow& operator=(const OwnWindow&) = delete;

  // Null when the window could not be made. Reading the pointer is fine from the driver thread;
  // what a case then calls on it is what the test is about.
  [[nodiscard]] WebWindow* get() const { return window_.get(); }

 private:
  shell::AppHandle& app_;
  // Declared before window_, which was given a reference to it, so the host is destroyed after the
  // window.
  NoHost host_;
  shell::gtk::ObjectPtr<WebKitWebContext> context_;
  std::unique_ptr<WebWindow> window_;
};

// The page side of the built-in calls; the bridge's row never gets that far.
class NoPages final : public shell::PageHost {
 public:
  // Both overrides are there only to make the class concrete: PageRoute wants a PageHost, and the
  // call under test ends the process before a page would be needed.
  void deliver_event(const std::optional<std::string>&, std::string_view, const Json&) override {}
  std::optional<shell::WindowFacts> window_facts(std::string_view) override { return std::nullopt; }
};

// A page's message as the bridge script posts it, made on the main thread.
shell::gtk::ObjectPtr<JSCValue> page_message(shell::AppHandle& app) {
  // The context is local to the lambda. The value keeps its own reference to it, so the message
  // stays usable after the lambda returns.
  auto made = on_main(app, [] {
    auto context = shell::gtk::adopt(jsc_context_new());
    return shell::gtk::adopt(
        jsc_value_new_from_json(context.get(), R"({"name":"get_status","args":{}})"));
  });
  // Without a result from on_main() the caller gets an empty pointer, which its ASSERT_TRUE turns
  // into a case that does not die as expected.
  return made ? std::move(*made) : shell::gtk::ObjectPtr<JSCValue>();
}

// One row per guarded entry. `drive` makes its objects through on_main() where their making is
// guarded too, then calls the entry directly, so the abort can come only from the call that `says`
// names.
struct OffThreadCase {
  std::string name;
  // Parentheses are escaped because they group in a regular expression. "WebWindow::show\\(\\)"
  // spells out an empty parameter list, while "Announcer::announce\\(" stops at the opening one
  // and leaves the parameters to the ".*" that the test adds.
  std::string says;  // what the line on stderr names, as an extended regular expression
  std::function<void(shell::AppHandle&)> drive;  // on the driver thread
};

// Runs `drive` on the driver thread once the application's loop runs.
void drive_session(const std::function<void(shell::AppHandle&)>& drive) {
  TestSite site = site_reporting_load();
  Session session(site.context({main_window()}));
  session.run([&](shell::AppHandle& app) {
    // Returns once the loop has run the empty task, which proves that it is running. The rule is
    // enforced only from then on, so driving earlier could let a wrong call pass.
    ASSERT_TRUE(app.run_and_wait([] {}));
    drive(app);
  });
}

class OffTheMainThread : public testing::TestWithParam<OffThreadCase> {};

// The whole session runs inside the death statement, so it lives in the child process and the
// parent never starts GTK for it. If `drive` returns, through a failed ASSERT or because the entry
// let the call pass, the child has not died and the test fails.
TEST_P(OffTheMainThread, AbortsNamingTheEntry) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // re-run in a fresh process: GTK has threads
  // The pattern is searched for in the child's stderr. For the announcer it becomes
  // "Announcer::announce\(.*: called on another thread; only the main thread may call it", so
  // dying for another reason, or in another entry, does not count.
  EXPECT_DEATH(drive_session(GetParam().drive),
               GetParam().says + ".*: called on another thread; only the main thread may call it");
}

INSTANTIATE_TEST_SUITE_P(
    Entries, OffTheMainThread,
    testing::Values(OffThreadCase{"WebWindowShow", "WebWindow::show\\(\\)",
                                  [](shell::AppHandle& app) {
                                    OwnWindow window(app);
                                    ASSERT_NE(window.get(), nullptr);
                                    window.get()->show();
                                  }},
                    OffThreadCase{"AnnouncerAnnounce", "Announcer::announce\\(",
                                  [](shell::AppHandle& app) {
                                    OwnWindow window(app);
                                    ASSERT_NE(window.get(), nullptr);
                                    // The announcer is built on the main thread, so its
                                    // constructor cannot be what aborts. The assertion below
                                    // checks that on_main() gave a result.
                                    auto announcer = on_main(app, [&] {
                                      return std::make_shared<shell::gtk::Announcer>(
                                          GTK_WIDGET(window.get()->toplevel()));
                                    });
                                    ASSERT_TRUE(announcer);
                                    (*announcer)->announce({"news"});
                                  }},
                    OffThreadCase{"PageViewLoad", "PageView::load\\(",
                                  [](shell::AppHandle& app) {
                                    OwnWindow window(app);
                                    ASSERT_NE(window.get(), nullptr);
                                    // Only the address is fetched on the main thread. The page
                                    // belongs to the window, which stays in scope until after the
                                    // load.
                                    auto page = on_main(app, [&] { return &window.get()->page(); });
                                    ASSERT_TRUE(page);
                                    (*page)->load("about:blank");
                                  }},
                    OffThreadCase{"BridgeCallsAnswer", "BridgeCalls::answer\\(",
                                  [](shell::AppHandle& app) {
                                    OwnWindow window(app);
                                    ASSERT_NE(window.get(), nullptr);
                                    auto message = page_message(app);
                                    ASSERT_TRUE(message);
                                    shell::Context context;
                                    // Claims no command. It only completes the route, since
                                    // answer() has to abort before anything is dispatched, which
                                    // is also why the null reply below does no harm.
                                    shell::CommandDispatcher dispatcher =
                                        [](shell::AppHandle&, shell::Invocation&) { return false; };
                                    NoPages pages;
                                    shell::PageRoute route(context, dispatcher, app, pages);
                                    auto queue = on_main(
                                        app, [] { return shell::gtk::MainLoopQueue::create(); });
                                    ASSERT_TRUE(queue);
                                    shell::gtk::BridgeCalls bridge(route, *queue);
                                    bridge.answer(*window.get(), message.get(), nullptr);
                                  }},
                    OffThreadCase{"WindowRegistryFind", "WindowRegistry::find_window\\(",
                                  [](shell::AppHandle&) {
                                    // Made on the driver thread on purpose: the constructor is
                                    // expected to pass, and an abort in it would not match the
                                    // find_window pattern.
                                    shell::gtk::WindowRegistry registry;
                                    static_cast<void>(registry.find_window("main"));
                                  }},
                    OffThreadCase{"TrayIconCreate", "TrayIcon::create\\(",
                                  [](shell::AppHandle& app) {
                                    auto menu = on_main(app, [&] { return app.create_menu({}); });
                                    // Two checks in one: that on_main() gave a result, and that
                                    // the menu in it was made.
                                    ASSERT_TRUE(menu && *menu);
                                    // create() is itself the guarded entry. What follows runs only
                                    // if it wrongly returned: the icon is then dropped on the main
                                    // thread, and the case fails for not dying.
                                    auto icon = shell::gtk::TrayIcon::create(
                                        app, plain_tray_options(**menu));
                                    ASSERT_TRUE(icon);
                                    on_main(app, [&] {
                                      icon->reset();
                                      return true;
                                    });
                                  }},
                    OffThreadCase{"TrayWatcherMade", "TrayWatcher::TrayWatcher\\(",
                                  [](shell::AppHandle&) {
                                    // The constructor is the guarded entry here, so declaring the
                                    // object is the whole case.
                                    shell::gtk::TrayWatcher watcher(
                                        [](const shell::gtk::WatcherState&) {});
                                  }},
                    OffThreadCase{"NotifierStart", "DesktopNotifier::start\\(\\)",
                                  [](shell::AppHandle& app) {
                                    auto notifier = on_main(app, [&] {
                                      return std::make_shared<shell::gtk::DesktopNotifier>(
                                          app, [](shell::AppHandle&, std::string_view) {});
                                    });
                                    ASSERT_TRUE(notifier);
                                    (*notifier)->start();
                                  }}),
    test::CaseName());

}  // namespace
}  // namespace quarn::gui_test
