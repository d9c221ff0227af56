// The single-instance claim on a real private session bus: the first claim owns the name, a
// later one asks it to come forward and is answered, GApplication's own later launch is served
// too, and an owner gives the name back when it ends.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "claim_loop.hpp"
#include "shell/gtk/session_instance.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace quarn::shell::gtk {
namespace {

constexpr const char* identifier = "com.fernsilo.quarn.control.test";

class SessionBus : public testing::Test {
 protected:
  void SetUp() override {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    ASSERT_NE(g_test_dbus_get_bus_address(bus_), nullptr);
    address_.emplace("DBUS_SESSION_BUS_ADDRESS", g_test_dbus_get_bus_address(bus_));
    // The process's shared connection, which the test and GApplication use, must outlive the
    // bus that stops at the end without taking the test process with it.
    shared_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(shared_, nullptr);
    g_dbus_connection_set_exit_on_close(shared_, FALSE);
  }
  void TearDown() override {
    if (shared_) g_object_unref(shared_);
    g_test_dbus_stop(bus_);
    g_object_unref(bus_);
  }

  // A connection of the test's own, to look at the bus from outside.
  static bool name_has_owner(const std::string& name) {
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!connection) return false;
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) {
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
    }
    g_object_unref(connection);
    return owned;
  }

  test::TempFolder runtime_folder_;
  test::ScopedEnv runtime_{"XDG_RUNTIME_DIR", runtime_folder_.path().string()};
  GTestDBus* bus_ = nullptr;
  GDBusConnection* shared_ = nullptr;
  std::optional<test::ScopedEnv> address_;
};

struct Claimed {
  std::unique_ptr<SessionInstance> instance;
  std::optional<SessionInstance::Role> role;
  int activations = 0;
};

// Claims and runs the loop until decided; `claimed` is kept where the callbacks can find it.
void claim(Claimed& claimed) {
  claimed.instance = SessionInstance::claim(
      identifier, [&claimed] { ++claimed.activations; },
      [&claimed](SessionInstance::Role role) { claimed.role = role; });
  spin_until([&] { return claimed.role.has_value(); });
}

TEST_F(SessionBus, FirstOwnsAndALaterClaimBringsItForward) {
  Claimed first;
  claim(first);
  ASSERT_EQ(first.role, SessionInstance::Role::owner);
  EXPECT_TRUE(name_has_owner(identifier));

  Claimed later;
  claim(later);
  EXPECT_EQ(later.role, SessionInstance::Role::forwarded);
  // The owner answered before the later claim decided, so it has already been asked.
  EXPECT_EQ(first.activations, 1);
  EXPECT_EQ(later.activations, 0);

  Claimed third;
  claim(third);
  EXPECT_EQ(third.role, SessionInstance::Role::forwarded);
  EXPECT_EQ(first.activations, 2);
}

TEST_F(SessionBus, OwnerGivesTheNameBackWhenItEnds) {
  Claimed first;
  claim(first);
  ASSERT_EQ(first.role, SessionInstance::Role::owner);

  bool vanished = false;
  const guint watch = g_bus_watch_name(
      G_BUS_TYPE_SESSION, identifier, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
      [](GDBusConnection*, const gchar*, gpointer gone) { *static_cast<bool*>(gone) = true; },
      &vanished, nullptr);
  spin_until([&] { return name_has_owner(identifier); });
  first.instance.reset();
  spin_until([&] { return vanished; });
  g_bus_unwatch_name(watch);

  Claimed next;
  claim(next);
  EXPECT_EQ(next.role, SessionInstance::Role::owner);
  EXPECT_EQ(first.activations, 0);
}

// A launch that goes through GApplication (an older build, say) finds the owner and brings it
// forward. GApplication waits on the bus, so it runs on a thread while the owner's loop runs.
TEST_F(SessionBus, OwnerServesAGApplicationLaunch) {
  Claimed owner;
  claim(owner);
  ASSERT_EQ(owner.role, SessionInstance::Role::owner);

  std::atomic<bool> registered = false;
  std::atomic<bool> remote = false;
  std::atomic<bool> finished = false;
  std::jthread launch([&] {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GApplication* application = g_application_new(identifier, G_APPLICATION_DEFAULT_FLAGS);
    if (g_application_register(application, nullptr, nullptr)) {
      registered = true;
      remote = g_application_get_is_remote(application);
      g_application_activate(application);
      g_dbus_connection_flush_sync(g_application_get_dbus_connection(application), nullptr,
                                   nullptr);
    }
    g_object_unref(application);
    // What GApplication left to this thread's context lets go of the shared connection.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    finished = true;
    g_main_context_wakeup(nullptr);
  });
  spin_until([&] { return finished.load() && (!registered || owner.activations > 0); });
  launch.join();

  EXPECT_TRUE(registered);
  EXPECT_TRUE(remote);
  EXPECT_EQ(owner.activations, 1);
}

}  // namespace
}  // namespace quarn::shell::gtk
