// The close policy following the tray host as it comes and goes: the window is hidden only while
// a host shows the icon, a window hidden before a host goes away comes back, and a host that
// returns lets closing hide again.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "app/exit_policy.hpp"
#include "app/show.hpp"
#include "app/tray_image.hpp"
#include "app/tray_ready.hpp"
#include "app_test_support.hpp"
#include "fake/running_app.hpp"

namespace quarn::app::test_support {
namespace {

using shell::fake::FakeApp;
using shell::fake::RunningApp;
using shell::fake::WindowRequest;

// The close policy and a tray icon wired as the setup step wires them, without an agent.
shell::Handlers close_policy_with_tray() {
  shell::Handlers handlers;
  handlers.window_events = on_window_event;
  handlers.setup = [](shell::AppHandle& app) -> std::expected<void, std::string> {
    app.state().manage<TrayReady>(false);
    auto open = app.create_menu_item("open", "Open controls", true);
    if (!open) return std::unexpected(open.error());
    auto menu = app.create_menu({*open});
    if (!menu) return std::unexpected(menu.error());
    shell::TrayIconOptions options;
    options.id = "quarn";
    options.image = draw_tray_image();
    options.menu = *menu;
    options.on_menu_click = [](shell::AppHandle& handle, std::string_view id) {
      if (id == "open") show(handle);
    };
    options.on_presence = on_tray_presence;
    return app.create_tray_icon(std::move(options));
  };
  return handlers;
}

struct TrayDesktop {
  explicit TrayDesktop(bool shown_at_start)
      : running(close_policy_with_tray(), shell::fake::context_with_main_window(), {},
                [shown_at_start](FakeApp& app) { app.set_tray_shown(shown_at_start); }) {}

  // The host comes or goes; returns once the presence handler has run.
  void host(bool shown) {
    fake.set_tray_shown(shown);
    ASSERT_TRUE(fake.run_and_wait([] {}));
  }
  void close() {
    ASSERT_TRUE(fake.request_close("main").get());
    ASSERT_TRUE(fake.run_and_wait([] {}));
  }
  std::vector<WindowRequest> requests() const {
    std::vector<WindowRequest> kinds;
    for (const auto& done : window->requests().items()) kinds.push_back(done.request);
    return kinds;
  }

  RunningApp running;
  FakeApp& fake = running.fake();
  std::shared_ptr<shell::fake::FakeWindow> window;
};

TEST(TrayPresence, AHostLostWhileTheWindowIsHiddenShowsItAgainAndAReturningHostLetsItHide) {
  TrayDesktop desktop(true);
  ASSERT_TRUE(desktop.fake.wait_until_ready(5s));
  ASSERT_TRUE(desktop.fake.run_and_wait([] {}));  // the first presence report
  desktop.window = desktop.fake.fake_window("main");
  ASSERT_NE(desktop.window, nullptr);

  desktop.close();
  EXPECT_FALSE(desktop.window->visible());

  desktop.host(false);
  EXPECT_TRUE(desktop.window->visible());
  EXPECT_TRUE(desktop.window->focused());
  EXPECT_EQ(
      desktop.requests(),
      (std::vector<WindowRequest>{WindowRequest::hide, WindowRequest::show, WindowRequest::focus}));

  // No host: closing leaves the window where it is.
  desktop.close();
  EXPECT_TRUE(desktop.window->visible());
  EXPECT_EQ(desktop.requests().size(), 3u);

  desktop.host(true);
  desktop.close();
  EXPECT_FALSE(desktop.window->visible());
  EXPECT_EQ(desktop.requests().back(), WindowRequest::hide);
}

TEST(TrayPresence, AHostLostWhileTheWindowIsShownLeavesTheWindowAlone) {
  TrayDesktop desktop(true);
  ASSERT_TRUE(desktop.fake.wait_until_ready(5s));
  ASSERT_TRUE(desktop.fake.run_and_wait([] {}));
  desktop.window = desktop.fake.fake_window("main");
  ASSERT_NE(desktop.window, nullptr);

  // Never hidden.
  desktop.host(false);
  EXPECT_TRUE(desktop.requests().empty());

  // Hidden, then brought back from the tray before the host goes: nothing more to bring back.
  desktop.host(true);
  desktop.close();
  ASSERT_TRUE(desktop.fake.click_menu_item("open").get());
  ASSERT_TRUE(desktop.fake.run_and_wait([] {}));
  EXPECT_TRUE(desktop.window->visible());
  auto before = desktop.requests().size();
  desktop.host(false);
  EXPECT_EQ(desktop.requests().size(), before);
}

// A later launch brings the hidden window forward: the shell shows and focuses it and tells the
// window-event handler. It counts as shown from then on, so a host that goes later has nothing
// to bring back, and the window is not raised over what the person went on to.
TEST(TrayPresence, AWindowTheShellBroughtForwardIsNotRaisedWhenTheHostGoes) {
  TrayDesktop desktop(true);
  ASSERT_TRUE(desktop.fake.wait_until_ready(5s));
  ASSERT_TRUE(desktop.fake.run_and_wait([] {}));
  desktop.window = desktop.fake.fake_window("main");
  ASSERT_NE(desktop.window, nullptr);

  desktop.close();
  ASSERT_FALSE(desktop.window->visible());
  ASSERT_TRUE(desktop.fake.run_and_wait([&] {
    (void)desktop.window->show();
    (void)desktop.window->focus();
    shell::WindowEvent shown;
    shown.kind = shell::WindowEvent::Kind::shown;
    on_window_event(desktop.fake, *desktop.window, shown);
  }));
  const auto before = desktop.requests().size();
  desktop.host(false);
  EXPECT_EQ(desktop.requests().size(), before);
}

TEST(TrayPresence, AnIconNoHostShowsAtStartKeepsTheWindowUntilAHostAppears) {
  TrayDesktop desktop(false);
  ASSERT_TRUE(desktop.fake.wait_until_ready(5s));
  ASSERT_TRUE(desktop.fake.run_and_wait([] {}));
  desktop.window = desktop.fake.fake_window("main");
  ASSERT_NE(desktop.window, nullptr);
  ASSERT_TRUE(desktop.fake.tray_icon().has_value());

  desktop.close();
  EXPECT_TRUE(desktop.window->visible());
  EXPECT_TRUE(desktop.requests().empty());

  desktop.host(true);
  desktop.close();
  EXPECT_FALSE(desktop.window->visible());
}

// Until the shell has said whether a host shows the icon, the app behaves as with none: the
// icon is made, and the flag stays false until the report, which comes after the setup step.
TEST(TrayPresence, BeforeTheFirstReportTheTrayCountsAsAbsent) {
  shell::Handlers handlers = close_policy_with_tray();
  std::optional<bool> shown_after_setup;
  auto wired = handlers.setup;
  handlers.setup = [&](shell::AppHandle& app) -> std::expected<void, std::string> {
    auto made = wired(app);
    shown_after_setup = app.state().get<TrayReady>()->shown.load();
    return made;
  };
  RunningApp running(handlers, shell::fake::context_with_main_window(), {});
  auto& fake = running.fake();
  ASSERT_TRUE(fake.wait_until_ready(5s));
  ASSERT_TRUE(fake.tray_icon().has_value());
  ASSERT_TRUE(shown_after_setup.has_value());
  EXPECT_FALSE(*shown_after_setup);
  ASSERT_TRUE(fake.run_and_wait([] {}));
  EXPECT_TRUE(fake.state().get<TrayReady>()->shown.load());
}

}  // namespace
}  // namespace quarn::app::test_support
