// What the tray watcher follows, on a real private session bus with tests/support/tray_host.py:
// a watcher apart from its hosts that always says a host is registered (as a desktop daemon's
// may), a host that comes and goes under a host name of its own, and another program of the
// desktop whose bus name is in the same namespace and stays. Only the host's own name counts. And
// whether the watcher lives in a desktop daemon (kded, known by its own name beside the watcher).
#include "shell/gtk/tray/tray_watcher.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/background_process.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace quarn::shell::gtk {
namespace {

using namespace std::chrono_literals;

// A cap, not an expectation: each change reaches the watcher within milliseconds.
constexpr auto cap = 10s;

// Runs the main loop until `done` holds or the cap passes; says which.
bool spin_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + cap;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return done();
}

class TrayWatcherOnABus : public testing::Test {
 protected:
  void SetUp() override {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    ASSERT_NE(g_test_dbus_get_bus_address(bus_), nullptr);
    address_.emplace("DBUS_SESSION_BUS_ADDRESS", g_test_dbus_get_bus_address(bus_));
    // The shared connection the watcher follows must outlive the bus that stops at the end.
    shared_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(shared_, nullptr);
    g_dbus_connection_set_exit_on_close(shared_, FALSE);
  }
  void TearDown() override {
    processes_.clear();
    if (other_) g_object_unref(other_);
    if (shared_) g_object_unref(shared_);
    g_test_dbus_stop(bus_);
    g_object_unref(bus_);
  }

  // tests/support/tray_host.py with `options`, once it says it is ready.
  std::unique_ptr<gui_test::BackgroundProcess> tray_host(const std::vector<std::string>& options) {
    const auto ready = runtime_folder_.path() / ("ready-" + std::to_string(processes_.size()));
    std::vector<std::string> argv{"/usr/bin/python3", QUARN_TRAY_HOST_SCRIPT, "--ready-file",
                                  ready.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    auto process = std::make_unique<gui_test::BackgroundProcess>(argv);
    EXPECT_TRUE(spin_until([&] { return std::filesystem::exists(ready); })) << "tray_host.py";
    return process;
  }

  // Another program of the desktop, holding `name` on a connection of its own.
  void own_other_name(const char* name) {
    other_ = g_dbus_connection_new_for_address_sync(
        g_test_dbus_get_bus_address(bus_),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_NE(other_, nullptr);
    g_dbus_connection_set_exit_on_close(other_, FALSE);
    GVariant* reply = g_dbus_connection_call_sync(
        other_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", name, 4U), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    ASSERT_NE(reply, nullptr);
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    ASSERT_EQ(answer, 1U) << name;
  }

  test::TempFolder runtime_folder_;
  test::ScopedEnv runtime_{"XDG_RUNTIME_DIR", runtime_folder_.path().string()};
  GTestDBus* bus_ = nullptr;
  GDBusConnection* shared_ = nullptr;
  GDBusConnection* other_ = nullptr;
  std::optional<test::ScopedEnv> address_;
  std::vector<std::unique_ptr<gui_test::BackgroundProcess>> processes_;
};

TEST_F(TrayWatcherOnABus, OnlyAHostsOwnNameSaysAHostIsHere) {
  processes_.push_back(tray_host({"--lying"}));
  ASSERT_NO_FATAL_FAILURE(own_other_name("org.kde.kdeconnect"));

  std::optional<WatcherState> state;
  TrayWatcher watcher([&](const WatcherState& now) { state = now; });
  ASSERT_TRUE(spin_until([&] { return state && !state->owner.empty() && state->host_registered; }))
      << "the watcher's word";
  // Another program's name in the hosts' namespace is no host.
  ASSERT_FALSE(state->host_name_owned);
  ASSERT_FALSE(state->host_name_seen);

  auto host = tray_host({"--host-only"});
  ASSERT_TRUE(spin_until([&] { return state->host_name_owned; })) << "the host's name";
  EXPECT_TRUE(state->host_name_seen);

  host.reset();  // the host leaves; the watcher still says a host is registered
  EXPECT_TRUE(spin_until([&] { return !state->host_name_owned; }))
      << "a host is still counted after it left";
  EXPECT_TRUE(state->host_name_seen);
  EXPECT_TRUE(state->host_registered);
}

struct DaemonCase {
  const char* name;
  bool watcher_owns_daemon_name;  // else another program owns it
  bool apart;
};

class WatcherApart : public TrayWatcherOnABus, public testing::WithParamInterface<DaemonCase> {};

TEST_P(WatcherApart, OnlyWhenTheWatchersOwnerIsTheDaemon) {
  if (GetParam().watcher_owns_daemon_name) {
    processes_.push_back(tray_host({"--lying", "--daemon-name", "org.kde.kded5"}));
  } else {
    ASSERT_NO_FATAL_FAILURE(own_other_name("org.kde.kded5"));
    processes_.push_back(tray_host({"--lying"}));
  }
  std::vector<WatcherState> seen;
  TrayWatcher watcher([&](const WatcherState& now) { seen.push_back(now); });
  ASSERT_TRUE(spin_until([&] { return !seen.empty() && seen.back().host_registered; }));
  // Known before the watcher's word is: never a moment where its word counts alone.
  for (const WatcherState& state : seen) {
    if (state.host_registered) {
      EXPECT_EQ(state.watcher_apart, GetParam().apart);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Daemons, WatcherApart,
                         testing::Values(DaemonCase{"Kded", true, true},
                                         DaemonCase{"SomeoneElseOwnsKdedsName", false, false}),
                         [](const testing::TestParamInfo<DaemonCase>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
}  // namespace quarn::shell::gtk
