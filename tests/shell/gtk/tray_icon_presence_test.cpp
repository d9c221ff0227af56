// Whether a tray host shows the icon, followed live on a desktop whose hosts the test starts and
// ends: tests/support/tray_host.py as the StatusNotifier host, and a bare XEmbed tray manager
// (an X client owning the system tray selection, which the icon asks to dock it). The icon is
// made with no host at all, reports each coming and going once, and is listed again by every
// watcher that returns. A host that leaves a watcher behind is noticed, also when the watcher
// does not tell. Making it never waits on the bus.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "base/result.hpp"
#include "support/background_process.hpp"
#include "support/case_name.hpp"
#include "support/dbus_menu.hpp"
#include "support/pages.hpp"
#include "support/session.hpp"
#include "support/test_site.hpp"
#include "support/tray_options.hpp"

// Last: Xlib defines None, which gtest uses as a name.
#include <X11/Xlib.h>

namespace quarn::gui_test {
namespace {

constexpr const char* item_path = "/org/ayatana/NotificationItem/quarn_test";

// Every presence report, in order, and whether each came on the main thread.
class PresenceLog {
 public:
  void add(bool shown) {
    std::lock_guard lock(mutex_);
    reports_.push_back(shown);
  }
  [[nodiscard]] std::vector<bool> reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
  }
  // Waits until the reports are exactly `expected`.
  [[nodiscard]] bool reaches(const std::vector<bool>& expected) const {
    return eventually([&] { return reports() == expected; }, 30s);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<bool> reports_;
};

struct TrayApp {
  PresenceLog presence;
  std::atomic<bool> reports_on_main{true};
  std::optional<Result<void>> created;

  shell::SetupStep setup(std::thread::id main_thread) {
    return [this, main_thread](shell::AppHandle& app) -> Result<void> {
      auto open = app.create_menu_item("open", "Open controls", true);
      if (!open) return std::unexpected(open.error());
      auto menu = app.create_menu({*open});
      if (!menu) return std::unexpected(menu.error());
      shell::TrayIconOptions options = plain_tray_options(*menu);
      options.on_presence = [this, main_thread](shell::AppHandle&, bool shown) {
        if (std::this_thread::get_id() != main_thread) reports_on_main = false;
        presence.add(shown);
      };
      created = app.create_tray_icon(std::move(options));
      return {};
    };
  }
};

// Runs an application whose setup step makes `tray`'s icon, with `driver` on its own thread.
void run_with_tray(TrayApp& tray, const std::function<void(shell::AppHandle&)>& driver) {
  TestSite site = site_reporting_load();
  SessionOptions options;
  options.setup = tray.setup(std::this_thread::get_id());
  Session session(site.context({main_window()}), std::move(options));
  session.run(driver);
}

// tests/support/tray_host.py with `options`, running until the object goes.
std::unique_ptr<BackgroundProcess> start_tray_host(const std::string& name,
                                                   const std::vector<std::string>& options = {}) {
  std::string ready = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + name;
  std::filesystem::remove(ready);
  std::vector<std::string> argv{"/usr/bin/python3", QUARN_TRAY_HOST_SCRIPT, "--ready-file", ready};
  argv.insert(argv.end(), options.begin(), options.end());
  auto host = std::make_unique<BackgroundProcess>(argv);
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(ready); }));
  return host;
}

// Whether the latest report, once there is one, is `shown`.
bool last_report_is(const PresenceLog& presence, bool shown) {
  return eventually(
      [&] {
        auto reports = presence.reports();
        return !reports.empty() && reports.back() == shown;
      },
      30s);
}

bool listed_once(TrayBus& bus) {
  auto items = bus.registered_items();
  if (!items || items->size() != 1) return false;
  return parse_item(items->front()).path == item_path;
}

TEST(TrayPresence, FollowsAStatusNotifierHostThatComesGoesAndComesBack) {
  TrayApp tray;
  run_with_tray(tray, [&](shell::AppHandle&) {
    // No host at start: the icon is made all the same, and reported as not shown.
    ASSERT_TRUE(tray.presence.reaches({false}));

    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE(round);
      auto host = start_tray_host("host-ready-" + std::to_string(round));
      TrayBus bus;
      ASSERT_TRUE(eventually([&] { return listed_once(bus); }, 30s))
          << testing::PrintToString(bus.registered_items());
      std::vector<bool> expected{false};
      for (int i = 0; i < round; ++i) expected.insert(expected.end(), {true, false});
      expected.pop_back();
      ASSERT_TRUE(tray.presence.reaches(expected))
          << testing::PrintToString(tray.presence.reports());
      host.reset();  // the host goes, and its watcher with it
      expected.push_back(false);
      ASSERT_TRUE(tray.presence.reaches(expected))
          << testing::PrintToString(tray.presence.reports());
    }
  });
  ASSERT_TRUE(tray.created);
  EXPECT_TRUE(*tray.created) << tray.created->error();
  EXPECT_TRUE(tray.reports_on_main);
}

// A watcher that owns its name but does not answer (stopped) neither holds up the setup step nor
// counts as a host; once it answers, it does. In that order: the watcher is stopped until the
// icon has been made and reported as not shown.
TEST(TrayPresence, AWatcherThatDoesNotAnswerHoldsNothingUp) {
  auto host = start_tray_host("host-ready");
  ASSERT_EQ(::kill(host->pid(), SIGSTOP), 0);
  TrayApp tray;
  run_with_tray(tray, [&](shell::AppHandle& app) {
    // Queued work runs once the setup step has ended.
    EXPECT_EQ(on_main(app, [&] { return tray.created.has_value(); }), true)
        << "the setup step ends with the watcher stopped";
    ASSERT_TRUE(tray.presence.reaches({false}));
    ASSERT_EQ(::kill(host->pid(), SIGCONT), 0);
    ASSERT_TRUE(eventually(
        [&] {
          auto reports = tray.presence.reports();
          return !reports.empty() && reports.back();
        },
        30s))
        << testing::PrintToString(tray.presence.reports());
  });
  ASSERT_TRUE(tray.created);
  EXPECT_TRUE(*tray.created);
}

// A host that goes while its watcher stays: the watcher may say so (a host known only by its
// connection's name, which the watcher follows), or not say so at all (a watcher that keeps
// answering "registered" and sends nothing, while the host's own name leaves the bus). Either
// way the icon is reported as not shown, and shown again when the host comes back.
struct HostApart {
  const char* name;
  std::vector<std::string> watcher;
  std::vector<std::string> host;
};

void PrintTo(const HostApart& row, std::ostream* out) { *out << row.name; }

class HostLeavingItsWatcher : public testing::TestWithParam<HostApart> {};

TEST_P(HostLeavingItsWatcher, IsNoticedAndSoIsItsReturn) {
  auto watcher = start_tray_host("watcher-ready", GetParam().watcher);
  auto host = start_tray_host("host-ready-1", GetParam().host);
  TrayApp tray;
  run_with_tray(tray, [&](shell::AppHandle&) {
    TrayBus bus;
    ASSERT_TRUE(eventually([&] { return listed_once(bus); }, 30s));
    ASSERT_TRUE(last_report_is(tray.presence, true))
        << testing::PrintToString(tray.presence.reports());
    host.reset();
    ASSERT_TRUE(last_report_is(tray.presence, false))
        << testing::PrintToString(tray.presence.reports());
    EXPECT_TRUE(listed_once(bus)) << "the watcher stayed, and the item with it";
    host = start_tray_host("host-ready-2", GetParam().host);
    ASSERT_TRUE(last_report_is(tray.presence, true))
        << testing::PrintToString(tray.presence.reports());
  });
  ASSERT_TRUE(tray.created);
  EXPECT_TRUE(*tray.created);
  EXPECT_TRUE(tray.reports_on_main);
}

INSTANTIATE_TEST_SUITE_P(
    Watchers, HostLeavingItsWatcher,
    testing::Values(HostApart{"WatcherThatTells", {"--no-host"}, {"--host-only", "--unique-name"}},
                    HostApart{"WatcherThatKeepsSayingRegistered", {"--lying"}, {"--host-only"}}),
    test::CaseName());

// An XEmbed tray manager: an X client that owns the screen's system tray selection, announces
// itself on the root window as managers do, and notes the icons that ask it to dock them.
class XembedManager {
 public:
  XembedManager() : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    Window root = DefaultRootWindow(display_);
    window_ = XCreateSimpleWindow(display_, root, 0, 0, 1, 1, 0, 0, 0);
    std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display_));
    Atom selection = XInternAtom(display_, name.c_str(), False);
    opcode_ = XInternAtom(display_, "_NET_SYSTEM_TRAY_OPCODE", False);
    XSetSelectionOwner(display_, selection, window_, CurrentTime);
    XEvent announce{};
    announce.xclient.type = ClientMessage;
    announce.xclient.window = root;
    announce.xclient.message_type = XInternAtom(display_, "MANAGER", False);
    announce.xclient.format = 32;
    announce.xclient.data.l[0] = CurrentTime;
    announce.xclient.data.l[1] = static_cast<long>(selection);
    announce.xclient.data.l[2] = static_cast<long>(window_);
    XSendEvent(display_, root, False, StructureNotifyMask, &announce);
    XSync(display_, False);
  }
  ~XembedManager() {
    if (display_) XCloseDisplay(display_);  // the selection goes with the client
  }
  XembedManager(const XembedManager&) = delete;
  XembedManager& operator=(const XembedManager&) = delete;
  [[nodiscard]] bool running() const { return display_ != nullptr; }

  // Whether an icon has sent SYSTEM_TRAY_REQUEST_DOCK (opcode 0) to the manager by now.
  [[nodiscard]] bool dock_requested() {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == ClientMessage && event.xclient.message_type == opcode_ &&
          event.xclient.data.l[1] == 0) {
        docked_ = true;
      }
    }
    return docked_;
  }

 private:
  Display* display_;
  Window window_ = 0;
  Atom opcode_ = 0;
  bool docked_ = false;
};

TEST(TrayPresence, FollowsAnXembedTrayManagerWhenNoWatcherExists) {
  TrayApp tray;
  run_with_tray(tray, [&](shell::AppHandle&) {
    ASSERT_TRUE(tray.presence.reaches({false}));
    auto manager = std::make_unique<XembedManager>();
    ASSERT_TRUE(manager->running());
    ASSERT_TRUE(tray.presence.reaches({false, true}));
    // Shown for real: the icon asks this manager to dock it.
    ASSERT_TRUE(eventually([&] { return manager->dock_requested(); }));
    manager.reset();
    ASSERT_TRUE(tray.presence.reaches({false, true, false}));
    manager = std::make_unique<XembedManager>();
    ASSERT_TRUE(tray.presence.reaches({false, true, false, true}));
    ASSERT_TRUE(eventually([&] { return manager->dock_requested(); }));
  });
  ASSERT_TRUE(tray.created);
  EXPECT_TRUE(*tray.created);
}

}  // namespace
}  // namespace quarn::gui_test
