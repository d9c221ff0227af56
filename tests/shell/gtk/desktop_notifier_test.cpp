// The desktop notifier on a real session bus with tests/support/notification_service.py as the
// desktop's notification service: a service that comes after the notice was wanted is sent it
// then, and so is a new owner of the service's name; a button press counts only when the
// service's owner sends it, never when another program on the bus sends the same signal.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/gtk/glib_ptr.hpp"
#include "shell/json.hpp"
#include "shell/notifications.hpp"
#include "support/background_process.hpp"
#include "support/pages.hpp"
#include "support/session.hpp"
#include "support/test_site.hpp"

namespace quarn::gui_test {
namespace {

constexpr const char* service_name = "org.freedesktop.Notifications";
constexpr const char* service_path = "/org/freedesktop/Notifications";

std::string runtime_path(const std::string& name) {
  return std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + name;
}

// tests/support/notification_service.py writing to its own journal, until the object goes.
class NotificationService {
 public:
  explicit NotificationService(const std::string& name) : journal_(runtime_path(name + ".jsonl")) {
    std::string ready = runtime_path(name + ".ready");
    process_ = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{"/usr/bin/python3", QUARN_NOTIFICATION_SERVICE_SCRIPT, "--journal",
                                 journal_, "--ready-file", ready});
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(ready); }));
  }

  // The calls made so far of one kind, in order.
  [[nodiscard]] std::vector<Json> calls(std::string_view kind) const {
    std::vector<Json> found;
    std::ifstream in(journal_);
    for (std::string line; std::getline(in, line);) {
      Json entry = Json::parse(line, nullptr, false);
      if (!entry.is_discarded() && entry.value("call", "") == kind) found.push_back(entry);
    }
    return found;
  }

 private:
  std::string journal_;
  std::unique_ptr<BackgroundProcess> process_;
};

shell::Notice support_notice() {
  return shell::Notice{.title = "F+S support is active",
                       .body = "Someone is working on this computer.",
                       .icon = "dialog-warning",
                       .desktop_entry = "",
                       .action_id = "pause",
                       .action_label = "Pause F+S access"};
}

// An application whose setup step makes the notifier; picked actions are counted.
struct NoticeApp {
  std::shared_ptr<shell::Notifier> notifier;
  std::atomic<int> paused{0};
  std::atomic<int> other_actions{0};

  void run(const std::function<void(shell::AppHandle&)>& driver) {
    TestSite site = site_reporting_load();
    SessionOptions options;
    options.setup = [this](shell::AppHandle& app) -> Result<void> {
      auto made = app.create_notifier([this](shell::AppHandle&, std::string_view action) {
        ++(action == "pause" ? paused : other_actions);
      });
      if (!made) return std::unexpected(made.error());
      notifier = *made;
      return {};
    };
    Session session(site.context({main_window()}), std::move(options));
    session.run([&](shell::AppHandle& app) {
      ASSERT_TRUE(app.run_and_wait([] {}));  // the setup step has run
      driver(app);
    });
  }
};

bool has_summary(const std::vector<Json>& calls, const std::string& summary) {
  return std::any_of(calls.begin(), calls.end(),
                     [&](const Json& call) { return call.value("summary", "") == summary; });
}

TEST(DesktopNotifier, AServiceThatComesLaterIsSentTheWantedNotice) {
  NoticeApp notices;
  notices.run([&](shell::AppHandle& app) {
    notices.notifier->show(support_notice());
    ASSERT_TRUE(app.run_and_wait([] {}));  // wanted, and asked of a bus without the service
    NotificationService service("late");
    ASSERT_TRUE(eventually([&] { return !service.calls("Notify").empty(); }))
        << "no notice on the service that came later";
    EXPECT_TRUE(has_summary(service.calls("Notify"), "F+S support is active"));
    // Withdrawn after whatever else was to be sent: exactly one notice was.
    notices.notifier->withdraw();
    ASSERT_TRUE(eventually([&] { return !service.calls("CloseNotification").empty(); }));
    EXPECT_EQ(service.calls("Notify").size(), 1u);
  });
}

TEST(DesktopNotifier, ANewOwnerOfTheServiceIsSentTheNoticeAgain) {
  NoticeApp notices;
  notices.run([&](shell::AppHandle&) {
    auto first = std::make_unique<NotificationService>("first");
    notices.notifier->show(support_notice());
    ASSERT_TRUE(eventually([&] { return first->calls("Notify").size() == 1; }));
    first.reset();  // the service ends, its notices with it
    NotificationService second("second");
    ASSERT_TRUE(eventually([&] { return !second.calls("Notify").empty(); }))
        << "no notice on the service's new owner";
    auto sent = second.calls("Notify");
    EXPECT_TRUE(has_summary(sent, "F+S support is active"));
    EXPECT_EQ(sent.front().value("replaces_id", 1u), 0u) << "an id of the old owner";
  });
}

// Another connection to the session bus, as any program of the person's could open.
class OtherProgram {
 public:
  OtherProgram() {
    shell::gtk::CharPtr address(
        g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!address.get()) return;
    connection_ = g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  }
  ~OtherProgram() {
    if (connection_) g_object_unref(connection_);
  }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;

  [[nodiscard]] bool connected() const { return connection_ != nullptr; }

  // Sends the service's button signal as its own, to everyone or to `destination` alone.
  bool forge_action(std::uint32_t id, const char* action, const char* destination) {
    return g_dbus_connection_emit_signal(connection_, destination, service_path, service_name,
                                         "ActionInvoked", g_variant_new("(us)", id, action),
                                         nullptr) != FALSE;
  }

  // Asks the test service to press the notice's button, as the person would.
  bool press_for_real(std::uint32_t id, const char* action) {
    GVariant* reply = g_dbus_connection_call_sync(connection_, service_name, service_path,
                                                  "org.quarn.test.Notifications", "InvokeAction",
                                                  g_variant_new("(us)", id, action), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
    return reply != nullptr;
  }

 private:
  GDBusConnection* connection_ = nullptr;
};

TEST(DesktopNotifier, OnlyTheServicesOwnerPressesTheButton) {
  NotificationService service("owner");
  NoticeApp notices;
  notices.run([&](shell::AppHandle& app) {
    notices.notifier->show(support_notice());
    ASSERT_TRUE(eventually([&] { return service.calls("Notify").size() == 1; }));
    auto id = service.calls("Notify").front().value("id", 0u);
    ASSERT_NE(id, 0u);

    // The application's own connection, which a forged signal may name as its only receiver.
    GDBusConnection* app_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(app_bus, nullptr);
    std::string app_name = g_dbus_connection_get_unique_name(app_bus);
    g_object_unref(app_bus);

    OtherProgram other;
    ASSERT_TRUE(other.connected());
    ASSERT_TRUE(other.forge_action(id, "pause", nullptr));
    ASSERT_TRUE(other.forge_action(id, "pause", app_name.c_str()));
    // Then the real press, through the same connection: the bus delivers the forged signals to
    // the application before the service has even been asked.
    ASSERT_TRUE(other.press_for_real(id, "pause"));
    ASSERT_TRUE(eventually([&] { return notices.paused.load() >= 1; }));
    ASSERT_TRUE(app.run_and_wait([] {}));
  });
  EXPECT_EQ(notices.paused.load(), 1) << "a forged press counted";
  EXPECT_EQ(notices.other_actions.load(), 0);
}

}  // namespace
}  // namespace quarn::gui_test
