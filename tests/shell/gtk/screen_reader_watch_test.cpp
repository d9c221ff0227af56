// The screen-reader watch on a real private bus that stands in for both the session bus and the
// accessibility bus: a launcher with the org.a11y.Status switches and a registry with its
// listeners, served by the test. What comes after the watch started (a switch turned on, a new
// listener's registrations) says once that assistive technology arrived; what was there before
// says nothing.
#include "shell/gtk/screen_reader_watch.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "claim_loop.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace quarn::shell::gtk {
namespace {

// The order of the interfaces counts: A11yServices picks them by index, 0 for the switches, 1 for
// the bus and 2 for the registry. Inserting one in between would export the wrong interface at a
// path.
constexpr const char* served_xml = R"(<node>
  <interface name='org.a11y.Status'>
    <property name='IsEnabled' type='b' access='readwrite'/>
    <property name='ScreenReaderEnabled' type='b' access='readwrite'/>
  </interface>
  <interface name='org.a11y.Bus'>
    <method name='GetAddress'><arg type='s' direction='out'/></method>
  </interface>
  <interface name='org.a11y.atspi.Registry'>
    <method name='GetRegisteredEvents'><arg type='a(ss)' direction='out'/></method>
  </interface>
</node>)";

// What the launcher and the registry hold when the watch starts, and what happens afterwards.
struct Step {
  enum Kind { switch_set, registered } kind;
  std::string name;  // the switch, or the listener
  // Read only for switch_set; a registration ignores it.
  bool on;
  // The event the listener registers for; empty and unread for a switch.
  std::string event;
};

Step set(std::string name, bool on = true) { return {Step::switch_set, std::move(name), on, ""}; }
Step registers(std::string listener, std::string event = "object:state-changed:focused") {
  return {Step::registered, std::move(listener), true, std::move(event)};
}

// The two flags and the listeners are what the services answer when the watch reads them at its
// start. The steps are signals sent after that.
struct Case {
  const char* name;
  bool is_enabled;
  bool screen_reader_enabled;
  std::vector<std::string> listeners;  // registered before the watch started
  std::vector<Step> steps;
  // The total at the end of the case. Several signs close together still make one arrival.
  int arrivals;
};

// Only a change counts. With both switches on from the start, setting ScreenReaderEnabled on again
// gives 0, but off and then on gives 1. In the same way a new event from :1.40, already listed,
// gives 0, while three from the unknown :1.50 give 1 together. Keep the steps of a case few, since
// the test also checks that nothing was said right after the last of them.
const Case cases[] = {
    {"nothing happens", false, false, {}, {}, 0},
    {"a new listener registers its events",
     false,
     false,
     {},
     {registers(":1.50"), registers(":1.50", "object:text-changed"),
      registers(":1.50", "window:activate")},
     1},
    {"a listener there before registers more",
     false,
     false,
     {":1.40"},
     {registers(":1.40", "object:text-changed")},
     0},
    {"the switch turns on (a screen reader started by hand)",
     false,
     false,
     {},
     {set("IsEnabled")},
     1},
    {"the screen reader switch turns on, and its reader registers",
     false,
     false,
     {},
     {set("IsEnabled"), set("ScreenReaderEnabled"), registers(":1.60")},
     1},
    {"the switch was on already", true, true, {}, {set("ScreenReaderEnabled")}, 0},
    {"the screen reader switch goes off and on again",
     true,
     true,
     {},
     {set("ScreenReaderEnabled", false), set("ScreenReaderEnabled", true)},
     1},
    {"a switch turned off", true, false, {}, {set("IsEnabled", false)}, 0},
};

// The launcher and the registry, on the test's own connection.
class A11yServices {
 public:
  // Keeps a reference to `setting`, which must outlive this object. The calls here are synchronous
  // and need no running loop, but the watch's requests are answered by callbacks in the main
  // context, so only while the test spins it.
  A11yServices(const Case& setting, const std::string& address) : setting_(setting) {
    node_ = g_dbus_node_info_new_for_xml(served_xml, nullptr);
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    // The connection may close when the bus goes down, and that must not end the test process.
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
    static const GDBusInterfaceVTable vtable = {
        &A11yServices::on_call, &A11yServices::on_get, nullptr, {}};
    // The objects are exported before the names are requested below, so whoever finds a name owned
    // also finds the objects behind it.
    g_dbus_connection_register_object(connection_, "/org/a11y/bus", node_->interfaces[0], &vtable,
                                      this, nullptr, nullptr);
    g_dbus_connection_register_object(connection_, "/org/a11y/bus", node_->interfaces[1], &vtable,
                                      this, nullptr, nullptr);
    g_dbus_connection_register_object(connection_, "/org/a11y/atspi/registry", node_->interfaces[2],
                                      &vtable, this, nullptr, nullptr);
    for (const char* name : {"org.a11y.Bus", "org.a11y.atspi.Registry"}) {
      GVariant* reply = g_dbus_connection_call_sync(
          connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", name, 4u), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      // A failed request gives no reply, and so nothing to release.
      if (reply) g_variant_unref(reply);
    }
  }
  ~A11yServices() {
    // Closed before the last reference goes, so the names leave the bus now rather than whenever
    // GLib drops the connection.
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_dbus_node_info_unref(node_);
  }
  A11yServices(const A11yServices&) = delete;
  A11yServices& operator=(const A11yServices&) = delete;

  // Both the switches and the listeners were read: the watch follows from here on.
  [[nodiscard]] bool read() const { return switches_read_ && listeners_read_; }

  // Only sends the signal that a real launcher or registry would send. The answers in on_get() and
  // on_call() keep to the starting state, so the watch has to follow the signal itself.
  void act(const Step& step) {
    if (step.kind == Step::switch_set) {
      // For set("IsEnabled") the body becomes ('org.a11y.Status', {'IsEnabled': true}, []).
      // g_variant_new() uses up the builder, and the null stands for an empty array of invalidated
      // names.
      GVariantBuilder changed;
      g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
      g_variant_builder_add(&changed, "{sv}", step.name.c_str(), g_variant_new_boolean(step.on));
      emit("/org/a11y/bus", "org.freedesktop.DBus.Properties", "PropertiesChanged",
           g_variant_new("(sa{sv}as)", "org.a11y.Status", &changed, nullptr));
    } else {
      // The listener's name travels in the body, so one connection can speak for many listeners.
      // The null is again an empty string array.
      emit("/org/a11y/atspi/registry", "org.a11y.atspi.Registry", "EventListenerRegistered",
           g_variant_new("(ssas)", step.name.c_str(), step.event.c_str(), nullptr));
    }
  }

 private:
  // The null destination makes it a broadcast. The flush sends it out before the caller starts its
  // wait, so the waits measure the gaps between signals. The body's floating reference is taken
  // over by the call.
  void emit(const char* path, const char* interface, const char* member, GVariant* body) {
    g_dbus_connection_emit_signal(connection_, nullptr, path, interface, member, body, nullptr);
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  }

  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* property, GError**, gpointer self) {
    auto* services = static_cast<A11yServices*>(self);
    // Set by the first read of either switch.
    services->switches_read_ = true;
    // GDBus passes on only properties declared in served_xml, so whatever is not IsEnabled is
    // ScreenReaderEnabled.
    const bool on = std::string(property) == "IsEnabled" ? services->setting_.is_enabled
                                                         : services->setting_.screen_reader_enabled;
    return g_variant_new_boolean(on);
  }

  // Answers GetRegisteredEvents and refuses anything else.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                      gpointer self) {
    auto* services = static_cast<A11yServices*>(self);
    if (std::string(method) == "GetRegisteredEvents") {
      GVariantBuilder events;
      g_variant_builder_init(&events, G_VARIANT_TYPE("a(ss)"));
      // Each listener gets one event, which is enough to make it known. An empty list gives an
      // empty array, not an error.
      for (const auto& listener : services->setting_.listeners) {
        g_variant_builder_add(&events, "(ss)", listener.c_str(), "object:state-changed:focused");
      }
      // read() may turn true before the reply has reached the watch. The order still holds,
      // because later signals leave on the same connection and so arrive after the reply.
      services->listeners_read_ = true;
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ss))", &events));
      return;
    }
    // GetAddress ends up here. Every call needs an answer, or its caller would wait until its
    // timeout.
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                               "not served here");
  }

  const Case& setting_;
  GDBusNodeInfo* node_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  bool switches_read_ = false;
  bool listeners_read_ = false;
};

// Runs the loop for `span`.
void spin_for(std::chrono::milliseconds span) {
  // Waits by running the main loop, not by sleeping, so that the bus callbacks and the watch's own
  // timers go on meanwhile. The timer writes to this local through the pointer it is given.
  bool over = false;
  g_timeout_add(
      static_cast<guint>(span.count()),
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        // Fires once; a timer left in place would write to `over` after this function has
        // returned.
        return G_SOURCE_REMOVE;
      },
      &over);
  spin_until([&] { return over; });
}

class ScreenReaderWatchOnBus : public testing::Test {
 protected:
  // The daemon has to be up before it can be asked for its address. Both variables then get that
  // one address, so the watch meets the switches and the registry on the same bus.
  void SetUp() override {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    address_ = g_test_dbus_get_bus_address(bus_);
    session_.emplace("DBUS_SESSION_BUS_ADDRESS", address_);
    a11y_.emplace("AT_SPI_BUS_ADDRESS", address_);
  }
  void TearDown() override {
    // Runs after the test body, so the watch and the services declared there have already let go
    // of the bus. The environment is put back later, when the members are destroyed.
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

  test::TempFolder runtime_folder_;
  // Declared after the folder because its initialiser reads the folder's path. The fresh folder
  // keeps the test from finding sockets of the desktop it runs on.
  test::ScopedEnv runtime_{"XDG_RUNTIME_DIR", runtime_folder_.path().string()};
  GTestDBus* bus_ = nullptr;
  std::string address_;
  std::optional<test::ScopedEnv> session_;
  std::optional<test::ScopedEnv> a11y_;
};

// The parameter is added here and not in the base, so that a plain TEST_F can use the same bus
// without a case.
class ScreenReaderWatchTest : public ScreenReaderWatchOnBus,
                              public testing::WithParamInterface<Case> {};

TEST_P(ScreenReaderWatchTest, SaysOnceWhenAssistiveTechnologyArrivesAfterIt) {
  const Case& setting = GetParam();
  // Must exist before the watch starts, or its first reads would find nobody to answer them.
  A11yServices services(setting, address_);
  int arrivals = 0;
  auto watch = ScreenReaderWatch::start([&] { ++arrivals; });
  // A step sent before the starting state was read could be taken for part of it, and the case
  // would then miss its arrival.
  spin_until([&] { return services.read(); });
  for (const Step& step : setting.steps) {
    services.act(step);
    // With three steps, signals go out at 0, 1/4 and 2/4 of the settling time and the check below
    // comes at about 3/4. So nothing may have been said yet, whether the time counts from the
    // first signal or from the last.
    spin_for(ScreenReaderWatch::settling_time / 4);  // within the settling time of the one before
  }
  EXPECT_EQ(arrivals, 0) << "before the registrations settled";
  // Long enough for the settling to end and for a second, unwanted arrival to show itself.
  spin_for(ScreenReaderWatch::settling_time * 3);
  EXPECT_EQ(arrivals, setting.arrivals);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScreenReaderWatchTest, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& param) {
                           // Keeps only letters and digits, as GoogleTest wants of a name, so two
                           // cases must not differ by spaces or punctuation alone.
                           std::string name;
                           for (const char* c = param.param.name; *c; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

// A listener that never stops registering does not hold the page back past the longest
// settling time, and says so once.
TEST_F(ScreenReaderWatchOnBus, ARegistrationThatNeverSettlesIsCutShort) {
  // Only the flags and the listeners matter here, as the starting answers; the steps are made in
  // the loop below. It is declared before the services, which refer to it.
  const Case setting{"keeps registering", false, false, {}, {}, 1};
  A11yServices services(setting, address_);
  int arrivals = 0;
  auto watch = ScreenReaderWatch::start([&] { ++arrivals; });
  spin_until([&] { return services.read(); });
  // The loop goes on for two settling times past the longest one, so the arrival has to come while
  // registrations are still being sent.
  const auto until = std::chrono::steady_clock::now() + ScreenReaderWatch::longest_settling +
                     2 * ScreenReaderWatch::settling_time;
  while (std::chrono::steady_clock::now() < until) {
    services.act(registers(":1.70", "object:text-changed"));
    // The gap is a quarter of the settling time, so the registrations never pause long enough to
    // settle and only the longest limit can bring the arrival.
    spin_for(ScreenReaderWatch::settling_time / 4);
  }
  // One and not two: the registrations that followed the arrival came from a listener already
  // announced.
  EXPECT_EQ(arrivals, 1);
}

// Without any bus the watch starts, follows nothing and says nothing.
TEST(ScreenReaderWatchAlone, WithoutABusSaysNothing) {
  // The address is well formed, but its path is not a socket, so connecting fails at once.
  test::ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null");
  test::ScopedEnv a11y("AT_SPI_BUS_ADDRESS", std::nullopt);
  int arrivals = 0;
  auto watch = ScreenReaderWatch::start([&] { ++arrivals; });
  // Twice the settling time, so that a wrong arrival would have had time to come.
  spin_for(ScreenReaderWatch::settling_time * 2);
  EXPECT_EQ(arrivals, 0);
}

}  // namespace
}  // namespace quarn::shell::gtk
