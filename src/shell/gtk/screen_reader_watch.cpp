/*
 * Two chains of asynchronous D-Bus steps begin in start(): the session connection reads and
 * follows the accessibility switches and finds the address of the accessibility bus, where a
 * second connection reads and follows the registered listeners. Both lead to settle(), which keeps
 * a single main loop timer whose end runs the callback. The connects and calls share one
 * cancellable and carry a bare pointer to the watch, so their callbacks look at the error before
 * they touch it. A step that fails ends only what would have followed from it.
 */
#include "shell/gtk/screen_reader_watch.hpp"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <optional>

#include "shell/gtk/main_thread_check.hpp"
#include "shell/gtk/session_bus.hpp"

namespace quarn::shell::gtk {
namespace {

constexpr const char* launcher_name = "org.a11y.Bus";
constexpr const char* launcher_path = "/org/a11y/bus";
constexpr const char* status_interface = "org.a11y.Status";
constexpr const char* properties_interface = "org.freedesktop.DBus.Properties";
constexpr const char* registry_name = "org.a11y.atspi.Registry";
constexpr const char* registry_path = "/org/a11y/atspi/registry";
constexpr int call_timeout_ms = 5000;

// The message-bus flag makes GDBus say Hello while connecting; a bus routes neither calls nor
// signals to a connection that has not.
constexpr auto bus_flags = static_cast<GDBusConnectionFlags>(
    G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);

// A cancelled call's callback may run after its watch is gone: touch nothing then.
bool cancelled(const ErrorSlot& error) { return error.matches(G_IO_ERROR, G_IO_ERROR_CANCELLED); }

// Index i here is index i in switches_, so order and count must match that array.
constexpr const char* switch_names[] = {"IsEnabled", "ScreenReaderEnabled"};

// One switch's value in a property map ({sv}), when the map names it.
std::optional<bool> switch_in(GVariant* properties, const char* name) {
  // A value of another type comes back null just like a missing key, so both read as not named.
  VariantPtr value(g_variant_lookup_value(properties, name, G_VARIANT_TYPE_BOOLEAN));
  if (!value) return std::nullopt;
  return g_variant_get_boolean(value.get()) != FALSE;
}

}  // namespace

ScreenReaderWatch::ScreenReaderWatch(std::function<void()> on_arrived)
    : on_arrived_(std::move(on_arrived)), cancellable_(adopt(g_cancellable_new())) {}

std::unique_ptr<ScreenReaderWatch> ScreenReaderWatch::start(std::function<void()> on_arrived) {
  QUARN_MAIN_THREAD_ONLY();
  std::unique_ptr<ScreenReaderWatch> watch(new ScreenReaderWatch(std::move(on_arrived)));
  // Without a session bus the watch is returned idle: the accessibility bus is not tried either,
  // since only on_session leads there.
  if (auto address = session_bus_address()) watch->connect_session(*address);
  return watch;
}

ScreenReaderWatch::~ScreenReaderWatch() {
  QUARN_MAIN_THREAD_ONLY();
  // Calls still under way end with the cancelled error, delivered later by the main loop, when
  // this object is already gone.
  g_cancellable_cancel(cancellable_.get());
  // The timer holds a bare pointer to this watch, so it must not outlive it.
  if (settling_source_ != 0) g_source_remove(settling_source_);
  auto end = [](GDBusConnection* connection, guint subscription) {
    if (!connection) return;
    // Unsubscribed on the thread that subscribed, so no signal handler runs afterwards with the
    // dead pointer.
    if (subscription != 0) g_dbus_connection_signal_unsubscribe(connection, subscription);
    // With no callback given, the close goes on by itself and the destructor does not wait for it.
    g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
  };
  end(session_.get(), switch_subscription_);
  end(registry_.get(), registry_subscription_);
}

void ScreenReaderWatch::connect_session(const std::string& address) {
  g_dbus_connection_new_for_address(address.c_str(), bus_flags, nullptr, cancellable_.get(),
                                    &ScreenReaderWatch::on_session, this);
}

void ScreenReaderWatch::on_session(GObject*, GAsyncResult* result, gpointer self) {
  ErrorSlot error;
  auto connection = adopt(g_dbus_connection_new_for_address_finish(result, error.out()));
  if (cancelled(error) || !connection) return;
  auto* watch = static_cast<ScreenReaderWatch*>(self);
  // A bus that goes away ends this watch's part, never the application.
  g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
  watch->session_ = std::move(connection);
  GDBusConnection* session = watch->session_.get();
  // Subscribed before the switch is read, so no change falls between the two.
  watch->switch_subscription_ = g_dbus_connection_signal_subscribe(
      session, launcher_name, properties_interface, "PropertiesChanged", launcher_path,
      status_interface, G_DBUS_SIGNAL_FLAGS_NONE, &ScreenReaderWatch::on_switch_signal, watch,
      nullptr);
  // Without auto start, asking does not launch the accessibility service. If it is not running the
  // call fails, both switches stay false, and a later change to true counts as an arrival.
  g_dbus_connection_call(session, launcher_name, launcher_path, properties_interface, "GetAll",
                         g_variant_new("(s)", status_interface), G_VARIANT_TYPE("(a{sv})"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, call_timeout_ms,
                         watch->cancellable_.get(), &ScreenReaderWatch::on_switch_read, watch);
  // The address the engine and the toolkit use: the variable first, then the launcher's word.
  const char* preset = std::getenv("AT_SPI_BUS_ADDRESS");
  // An empty variable counts as unset. A set one saves the GetAddress call, and the chain goes
  // straight to the registry.
  if (preset && *preset) {
    watch->connect_registry(preset);
    return;
  }
  g_dbus_connection_call(session, launcher_name, launcher_path, launcher_name, "GetAddress",
                         nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                         call_timeout_ms, watch->cancellable_.get(),
                         &ScreenReaderWatch::on_bus_address, watch);
}

void ScreenReaderWatch::on_switch_read(GObject* connection, GAsyncResult* result, gpointer self) {
  ErrorSlot error;
  VariantPtr reply(
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, error.out()));
  if (cancelled(error) || !reply) return;
  auto* watch = static_cast<ScreenReaderWatch*>(self);
  VariantPtr properties(g_variant_get_child_value(reply.get(), 0));
  // How the switches stood when the page's web process started (near enough): not a change.
  for (std::size_t i = 0; i < std::size(switch_names); ++i) {
    // A switch the reply does not name keeps its earlier value. Nothing calls settle() here, so a
    // reader already running causes no restart.
    if (auto on = switch_in(properties.get(), switch_names[i])) watch->switches_[i] = *on;
  }
}

void ScreenReaderWatch::on_switch_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                         const gchar*, GVariant* parameters, gpointer self) {
  // The subscription matches names, not argument types, so the shape is checked before child 1,
  // the map of changed values, is taken out.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
  VariantPtr changed(g_variant_get_child_value(parameters, 1));
  static_cast<ScreenReaderWatch*>(self)->switch_changed(changed.get());
}

void ScreenReaderWatch::switch_changed(GVariant* changed) {
  bool turned_on = false;
  for (std::size_t i = 0; i < std::size(switch_names); ++i) {
    auto on = switch_in(changed, switch_names[i]);
    if (!on) continue;
    // Only a step from off to on counts. With IsEnabled stored as false, a signal with true
    // settles, a second true does nothing, and a false is stored quietly so that the next true
    // counts again.
    turned_on = turned_on || (*on && !switches_[i]);
    switches_[i] = *on;
  }
  if (turned_on) settle();
}

void ScreenReaderWatch::on_bus_address(GObject* connection, GAsyncResult* result, gpointer self) {
  ErrorSlot error;
  VariantPtr reply(
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, error.out()));
  if (cancelled(error) || !reply) return;
  const gchar* address = nullptr;
  // The & borrows the string from the reply, so it is valid only while the reply lives;
  // connect_registry gets a std::string made from it.
  g_variant_get(reply.get(), "(&s)", &address);
  if (address && *address) static_cast<ScreenReaderWatch*>(self)->connect_registry(address);
}

void ScreenReaderWatch::connect_registry(const std::string& address) {
  g_dbus_connection_new_for_address(address.c_str(), bus_flags, nullptr, cancellable_.get(),
                                    &ScreenReaderWatch::on_registry_connection, this);
}

void ScreenReaderWatch::on_registry_connection(GObject*, GAsyncResult* result, gpointer self) {
  ErrorSlot error;
  auto connection = adopt(g_dbus_connection_new_for_address_finish(result, error.out()));
  if (cancelled(error) || !connection) return;
  auto* watch = static_cast<ScreenReaderWatch*>(self);
  g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
  watch->registry_ = std::move(connection);
  GDBusConnection* registry = watch->registry_.get();
  // Subscribed before the list is asked for, so a listener that registers in between is not
  // missed. The null argument filter lets any listener's registration through.
  watch->registry_subscription_ = g_dbus_connection_signal_subscribe(
      registry, registry_name, registry_name, "EventListenerRegistered", registry_path, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, &ScreenReaderWatch::on_registry_signal, watch, nullptr);
  // Unlike the calls on the session bus, this one allows auto start, so the bus may launch the
  // registry to answer it.
  g_dbus_connection_call(registry, registry_name, registry_path, registry_name,
                         "GetRegisteredEvents", nullptr, G_VARIANT_TYPE("(a(ss))"),
                         G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, watch->cancellable_.get(),
                         &ScreenReaderWatch::on_registered_events, watch);
}

// The listeners already there are the ones the page's web process found as it started.
void ScreenReaderWatch::on_registered_events(GObject* connection, GAsyncResult* result,
                                             gpointer self) {
  ErrorSlot error;
  VariantPtr reply(
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, error.out()));
  if (cancelled(error) || !reply) return;
  auto* watch = static_cast<ScreenReaderWatch*>(self);
  GVariantIter* iter = nullptr;
  g_variant_get(reply.get(), "(a(ss))", &iter);
  // The a(ss) format hands out a new iterator that the caller must free; this owner does so on
  // return.
  VariantIterPtr owned(iter);
  // The reply holds one pair per registered event, so a listener with three events comes three
  // times and the set keeps it once. The names go straight into the set, not through
  // listener_registered, which would start the settling.
  const gchar* listener = nullptr;
  const gchar* event = nullptr;
  while (g_variant_iter_loop(iter, "(&s&s)", &listener, &event)) watch->listeners_.insert(listener);
}

void ScreenReaderWatch::on_registry_signal(GDBusConnection*, const gchar*, const gchar*,
                                           const gchar*, const gchar*, GVariant* parameters,
                                           gpointer self) {
  if (g_variant_n_children(parameters) < 1) return;
  // Only the first argument, the listener's bus name, is needed, so its type alone is checked and
  // the rest of the signal may have any shape.
  VariantPtr listener(g_variant_get_child_value(parameters, 0));
  if (!g_variant_is_of_type(listener.get(), G_VARIANT_TYPE_STRING)) return;
  static_cast<ScreenReaderWatch*>(self)->listener_registered(
      g_variant_get_string(listener.get(), nullptr));
}

void ScreenReaderWatch::listener_registered(const std::string& listener) {
  // A bus does not reuse unique names, so a screen reader that was stopped and started again comes
  // under a new one and counts as new. A known listener adding events while no timer is pending
  // changes nothing.
  const bool new_listener = listeners_.insert(listener).second;
  // A listener registers its events one by one: each draws the settling time out.
  if (new_listener || settling_source_ != 0) settle();
}

// Drawn out by each registration, but never past `longest_settling` from the first: a listener
// that keeps registering does not keep the page from its new web process.
void ScreenReaderWatch::settle() {
  const auto now = std::chrono::steady_clock::now();
  if (settling_source_ != 0) {
    // The old timer is replaced but settling_since_ stays, so the cap still counts from the first
    // call of this spell.
    g_source_remove(settling_source_);
  } else {
    settling_since_ = now;
  }
  // What remains of the cap. The first call at 0 ms has 5000 left and waits the full 1000; a call
  // at 4500 with the timer still pending has 500 left and waits 500.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(settling_since_ +
                                                                          longest_settling - now);
  // The lower bound matters when the main loop was held up past the cap: a negative rest would
  // become a huge unsigned timeout, while 0 fires on the next turn of the loop.
  const auto wait = std::clamp(left, std::chrono::milliseconds{0}, settling_time);
  settling_source_ =
      g_timeout_add(static_cast<guint>(wait.count()), &ScreenReaderWatch::on_settled, this);
}

gboolean ScreenReaderWatch::on_settled(gpointer self) {
  auto* watch = static_cast<ScreenReaderWatch*>(self);
  // Cleared before the callback runs: the source ends with this call, and a stale id would make
  // settle() or the destructor remove a source that no longer exists.
  watch->settling_source_ = 0;
  // An exception must not unwind through the C frames of GLib's main loop, which called this
  // function.
  try {
    watch->on_arrived_();
  } catch (...) {
    // Nothing to undo: the page stays on the web process it has.
  }
  return G_SOURCE_REMOVE;
}

}  // namespace quarn::shell::gtk
