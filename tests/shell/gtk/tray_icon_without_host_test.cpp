// The tray where nothing would show it: no watcher on the bus, or a watcher without a host.
// create_tray_icon makes the icon all the same (a host may come later) and reports it as not
// shown; the image folder goes with the application. Also the menu's own refusals, which need
// no host.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "base/result.hpp"
#include "support/background_process.hpp"
#include "support/dbus_menu.hpp"
#include "support/pages.hpp"
#include "support/session.hpp"
#include "support/test_site.hpp"
#include "support/tray_options.hpp"

namespace quarn::gui_test {
namespace {

// Each test runs a session whose setup step builds menus or an icon on the main thread, while a
// driver on another thread observes the result. The icon test passes outcomes out through locals
// that outlive the session: the creation result and two atomic counters raised by the presence
// handler. It looks for the image folder once during the run and once after it. The menu test
// gathers refusal texts during setup and compares them when the session has ended.
Result<void> try_tray(shell::AppHandle& app, std::atomic<int>& shown, std::atomic<int>& not_shown) {
  auto item = app.create_menu_item("open", "Open controls", true);
  if (!item) return std::unexpected(item.error());
  auto menu = app.create_menu({*item});
  if (!menu) return std::unexpected(menu.error());
  shell::TrayIconOptions options = plain_tray_options(*menu);
  options.on_presence = [&](shell::AppHandle&, bool is_shown) { ++(is_shown ? shown : not_shown); };
  return app.create_tray_icon(std::move(options));
}

// Matches on the name's prefix alone, so a folder left by any other run in the same runtime folder
// would count too. XDG_RUNTIME_DIR must be set and exist.
bool runtime_folder_has_tray_images() {
  for (const auto& entry : std::filesystem::directory_iterator(std::getenv("XDG_RUNTIME_DIR"))) {
    if (entry.path().filename().string().starts_with("quarn-tray-")) return true;
  }
  return false;
}

struct Desktop {
  const char* name;
  bool watcher;  // a watcher runs, but no host registers with it
};

class TrayWithoutHost : public testing::TestWithParam<Desktop> {};

TEST_P(TrayWithoutHost, IsMadeAndReportedAsNotShown) {
  // Declared before the session so that it outlives it; stays null when the case wants no watcher.
  std::unique_ptr<BackgroundProcess> watcher;
  if (GetParam().watcher) {
    std::string ready = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/watcher-ready";
    watcher = std::make_unique<BackgroundProcess>(std::vector<std::string>{
        "/usr/bin/python3", QUARN_TRAY_HOST_SCRIPT, "--no-host", "--ready-file", ready});
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(ready); }));
  }
  TestSite site = site_reporting_load();
  std::optional<Result<void>> created;
  std::atomic<int> shown{0};
  std::atomic<int> not_shown{0};
  SessionOptions options;
  options.setup = [&](shell::AppHandle& app) -> Result<void> {
    // Setup succeeds even if the icon fails, so the session still runs and the error is reported
    // below. An empty optional means that the step never got this far.
    created = try_tray(app, shown, not_shown);
    return {};
  };
  Session session(site.context({main_window()}), std::move(options));
  session.run([&](shell::AppHandle& app) {
    ASSERT_TRUE(session.reports().wait("main"));
    ASSERT_TRUE(eventually([&] { return not_shown.load() == 1; }));
    if (GetParam().watcher) {
      // Listed with the watcher, whose host-less state is what says "not shown".
      TrayBus bus;
      // A failed bus call counts as an empty list, so it is simply tried again.
      ASSERT_TRUE(eventually(
          [&] { return bus.registered_items().value_or(std::vector<std::string>{}).size() == 1; }));
    }
    ASSERT_TRUE(app.run_and_wait([] {}));
    EXPECT_TRUE(runtime_folder_has_tray_images());
  });
  ASSERT_TRUE(created);
  EXPECT_TRUE(*created) << created->error();
  // Read after the run, so late reports count as well: a repeated "not shown" would make the
  // second counter 2 and fail.
  EXPECT_EQ(shown.load(), 0);
  EXPECT_EQ(not_shown.load(), 1);
  EXPECT_FALSE(runtime_folder_has_tray_images()) << "the image folder goes with the application";
}

// The names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Desktops, TrayWithoutHost,
                         testing::Values(Desktop{"NothingOnTheBus", false},
                                         Desktop{"WatcherWithoutHost", true}),
                         [](const testing::TestParamInfo<Desktop>& param) {
                           return std::string(param.param.name);
                         });

TEST(TrayMenu, RefusesAnItemTwiceOrFromAnotherThread) {
  TestSite site = site_reporting_load();
  std::vector<std::string> errors;
  std::shared_ptr<shell::MenuItem> item;
  SessionOptions options;
  options.setup = [&](shell::AppHandle& app) -> Result<void> {
    auto made = app.create_menu_item("pause", "Pause F+S access", true);
    if (!made) return std::unexpected(made.error());
    item = *made;
    // The returned menu is not kept, yet the item still counts as taken in the next call.
    if (!app.create_menu({item})) return std::unexpected("the first menu");
    auto second = app.create_menu({item});
    errors.push_back(second ? "created" : second.error());
    auto repeated = app.create_menu_item("open", "Open controls", true);
    if (!repeated) return std::unexpected(repeated.error());
    // Here the clash lies within a single list: the item was in no menu before this call.
    auto twice = app.create_menu({*repeated, *repeated});
    errors.push_back(twice ? "created" : twice.error());
    return {};
  };
  Session session(site.context({main_window()}), std::move(options));
  session.run([&](shell::AppHandle& app) {
    auto off_main = app.create_menu_item("quit", "Pause access and quit", true);
    ASSERT_FALSE(off_main);
    EXPECT_EQ(off_main.error(), "must be called on the main thread");
  });
  // An early return from setup leaves this list short, so the comparison also catches a setup that
  // stopped halfway.
  EXPECT_EQ(errors, (std::vector<std::string>{"the menu item pause is in a menu already",
                                              "the menu item open is in a menu already"}));
}

}  // namespace
}  // namespace quarn::gui_test
