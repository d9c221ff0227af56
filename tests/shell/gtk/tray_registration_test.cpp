// Registering the tray item with the watcher when the indicator library did not, against the test
// tray host (QUARN_TRAY=1): a stand-in item is exported on the shared session connection, as the
// indicator exports its own, and the test's thread runs the default main loop.
#include "shell/gtk/tray/tray_registration.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/dbus_menu.hpp"

namespace quarn::gui_test {
namespace {

using shell::gtk::indicator_item_path;
using shell::gtk::TrayRegistration;
using namespace std::chrono_literals;
using Outcome = TrayRegistration::Outcome;

constexpr const char* item_xml = R"xml(
<node><interface name="org.kde.StatusNotifierItem">
  <property name="Id" type="s" access="read"/>
</interface></node>)xml";

GVariant* answer_id(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                    GError**, gpointer) {
  return g_variant_new_string("quarn-test");
}

// An object answering as a tray item at `path` on the shared session connection.
class ExportedItem {
 public:
  ExportedItem(GDBusConnection* bus, const std::string& path) : bus_(bus) {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(item_xml, nullptr);
    static const GDBusInterfaceVTable table{nullptr, &answer_id, nullptr, {}};
    id_ = g_dbus_connection_register_object(bus, path.c_str(), node->interfaces[0], &table, nullptr,
                                            nullptr, nullptr);
    g_dbus_node_info_unref(node);
  }
  ~ExportedItem() {
    if (id_ != 0) g_dbus_connection_unregister_object(bus_, id_);
  }
  ExportedItem(const ExportedItem&) = delete;
  ExportedItem& operator=(const ExportedItem&) = delete;
  [[nodiscard]] bool exported() const { return id_ != 0; }

 private:
  GDBusConnection* bus_;
  guint id_ = 0;
};

struct SessionBus {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ~SessionBus() {
    if (bus) g_object_unref(bus);
  }
  [[nodiscard]] std::string entry(const std::string& path) const {
    return std::string(g_dbus_connection_get_unique_name(bus)) + path;
  }
};

// Runs the default main context on this thread until `done` holds or `limit` passes.
bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

void run_for(std::chrono::milliseconds span) {
  (void)run_until([] { return false; }, span);
}

long count_of(const std::vector<std::string>& items, const std::string& entry) {
  return std::count(items.begin(), items.end(), entry);
}

TEST(TrayRegistration, RegistersAnExportedItemTheWatcherDoesNotList) {
  SessionBus session;
  ASSERT_NE(session.bus, nullptr);
  std::string path = indicator_item_path("quarn-test");
  ExportedItem item(session.bus, path);
  ASSERT_TRUE(item.exported());
  TrayBus tray;
  ASSERT_EQ(tray.registered_items(), std::vector<std::string>{});

  TrayRegistration registration(path);
  ASSERT_TRUE(run_until([&] { return registration.outcome() != Outcome::pending; }, 30s));
  EXPECT_EQ(registration.outcome(), Outcome::registered);
  auto items = tray.registered_items().value_or(std::vector<std::string>{});
  EXPECT_EQ(count_of(items, session.entry(path)), 1) << testing::PrintToString(items);
}

TEST(TrayRegistration, LeavesAnItemTheWatcherListsAlone) {
  SessionBus session;
  ASSERT_NE(session.bus, nullptr);
  std::string path = indicator_item_path("quarn-test");
  ExportedItem item(session.bus, path);
  ASSERT_TRUE(item.exported());
  // Registered the way the indicator library does it when all goes well.
  GVariant* reply = g_dbus_connection_call_sync(
      session.bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
      "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem",
      g_variant_new("(s)", path.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  ASSERT_NE(reply, nullptr);
  g_variant_unref(reply);

  TrayRegistration registration(path);
  ASSERT_TRUE(run_until([&] { return registration.outcome() != Outcome::pending; }, 30s));
  EXPECT_EQ(registration.outcome(), Outcome::found);
}

// An item that never appears on the bus is not registered: the host would show nothing for it.
TEST(TrayRegistration, RegistersNothingThatIsNotExported) {
  SessionBus session;
  ASSERT_NE(session.bus, nullptr);
  TrayRegistration registration(indicator_item_path("quarn-test"));
  run_for(3s);  // a dozen looks
  EXPECT_EQ(registration.outcome(), Outcome::pending);
  TrayBus tray;
  EXPECT_EQ(tray.registered_items(), std::vector<std::string>{});
}

// The give-up is a deadline: an item that never answers is given up on once its patience has
// passed, not before, and the finished callback hears it once.
TEST(TrayRegistration, GivesUpOnAnItemThatNeverAnswersAtItsDeadline) {
  SessionBus session;
  ASSERT_NE(session.bus, nullptr);
  std::vector<Outcome> heard;
  auto patience = 1500ms;
  auto start = std::chrono::steady_clock::now();
  TrayRegistration registration(
      indicator_item_path("quarn-test"), [&](Outcome outcome) { heard.push_back(outcome); },
      patience);
  ASSERT_TRUE(run_until([&] { return registration.outcome() != Outcome::pending; }, 15s));
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(registration.outcome(), Outcome::gave_up);
  EXPECT_GE(waited, patience);
  run_for(600ms);  // two more ticks, were the timer still running
  EXPECT_EQ(heard, std::vector<Outcome>{Outcome::gave_up});
  TrayBus tray;
  EXPECT_EQ(tray.registered_items(), std::vector<std::string>{});
}

// A registration that goes before its second look (250 ms) neither registers the item nor
// touches itself again when the answers under way arrive (the sanitizer build catches that).
TEST(TrayRegistration, DoesNothingOnceDestroyed) {
  SessionBus session;
  ASSERT_NE(session.bus, nullptr);
  std::string path = indicator_item_path("quarn-test");
  ExportedItem item(session.bus, path);
  ASSERT_TRUE(item.exported());
  for (auto lifetime : {0ms, 10ms, 50ms, 150ms}) {
    auto registration = std::make_unique<TrayRegistration>(path);
    run_for(lifetime);
    registration.reset();
    run_for(1s);
  }
  TrayBus tray;
  EXPECT_EQ(tray.registered_items(), std::vector<std::string>{});
}

}  // namespace
}  // namespace quarn::gui_test
