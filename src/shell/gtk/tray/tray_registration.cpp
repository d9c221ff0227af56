#include "shell/gtk/tray/tray_registration.hpp"

#include <algorithm>

#include "shell/gtk/main_thread_check.hpp"

namespace quarn::shell::gtk {
namespace {

constexpr const char* item_prefix = "/org/ayatana/NotificationItem/";
constexpr const char* item_interface = "org.kde.StatusNotifierItem";
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";
constexpr const char* properties_interface = "org.freedesktop.DBus.Properties";

constexpr guint check_interval_ms = 250;
constexpr int call_timeout_ms = 2000;
// The library registers right after exporting; only an item missing on two looks in a row is
// one it will not register.
constexpr int missing_looks_before_registering = 2;

// A finished call that was cancelled belongs to a registration that is gone: touch nothing.
bool cancelled(ErrorSlot& error) {
  return error && g_error_matches(*error.out(), G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

}  // namespace

std::string indicator_item_path(std::string_view id) {
  std::string path(item_prefix);
  for (char c : id) path += g_ascii_isalnum(c) ? c : '_';
  return path;
}

TrayRegistration::TrayRegistration(std::string item_path, Finished finished,
                                   std::chrono::milliseconds patience)
    : path_(std::move(item_path)),
      finished_(std::move(finished)),
      deadline_(std::chrono::steady_clock::now() + patience),
      cancellable_(adopt(g_cancellable_new())) {
  QUARN_MAIN_THREAD_ONLY();
  // The shared session connection: the same one the indicator exports its item on.
  g_bus_get(G_BUS_TYPE_SESSION, cancellable_.get(), &TrayRegistration::on_bus, this);
}

TrayRegistration::~TrayRegistration() {
  QUARN_MAIN_THREAD_ONLY();
  g_cancellable_cancel(cancellable_.get());
  if (timer_ != 0) g_source_remove(timer_);
}

void TrayRegistration::on_bus(GObject*, GAsyncResult* result, gpointer self) {
  ErrorSlot error;
  GDBusConnection* bus = g_bus_get_finish(result, error.out());
  if (cancelled(error)) return;
  auto* registration = static_cast<TrayRegistration*>(self);
  if (!bus) {
    registration->finish(Outcome::gave_up);
    return;
  }
  // The shared connection ends the process when the bus goes, unless told otherwise: the switch
  // must outlive the bus (the indicator's item on it goes with the bus all the same).
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  registration->bus_ = adopt(bus);
  registration->timer_ = g_timeout_add(check_interval_ms, &TrayRegistration::on_tick, self);
  registration->check();
}

gboolean TrayRegistration::on_tick(gpointer self) {
  auto* registration = static_cast<TrayRegistration*>(self);
  if (std::chrono::steady_clock::now() >= registration->deadline_) {
    registration->timer_ = 0;
    registration->finish(Outcome::gave_up);
    return G_SOURCE_REMOVE;
  }
  registration->check();
  return G_SOURCE_CONTINUE;
}

// One look: does our item answer on the bus, and then, does the watcher list it?
void TrayRegistration::check() {
  if (in_flight_ || outcome_ != Outcome::pending) return;
  in_flight_ = true;
  g_dbus_connection_call(bus_.get(), g_dbus_connection_get_unique_name(bus_.get()), path_.c_str(),
                         properties_interface, "Get", g_variant_new("(ss)", item_interface, "Id"),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, call_timeout_ms,
                         cancellable_.get(), &TrayRegistration::on_item_answer, this);
}

void TrayRegistration::on_item_answer(GObject* bus, GAsyncResult* result, gpointer self) {
  ErrorSlot error;
  VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error.out()));
  if (cancelled(error)) return;
  auto* registration = static_cast<TrayRegistration*>(self);
  if (!reply) {
    // Not exported yet: the library is still on its way.
    registration->missing_in_a_row_ = 0;
    registration->in_flight_ = false;
    return;
  }
  g_dbus_connection_call(
      registration->bus_.get(), watcher_name, watcher_path, properties_interface, "Get",
      g_variant_new("(ss)", watcher_name, "RegisteredStatusNotifierItems"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, call_timeout_ms, registration->cancellable_.get(),
      &TrayRegistration::on_watcher_answer, self);
}

void TrayRegistration::on_watcher_answer(GObject* bus, GAsyncResult* result, gpointer self) {
  ErrorSlot error;
  VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error.out()));
  if (cancelled(error)) return;
  auto* registration = static_cast<TrayRegistration*>(self);
  if (!reply) {
    registration->in_flight_ = false;  // no watcher (yet): look again later
    return;
  }
  GVariant* value = nullptr;
  g_variant_get(reply.get(), "(v)", &value);
  VariantPtr items(value);
  registration->look_at(items.get());
}

void TrayRegistration::look_at(GVariant* items) {
  // Watchers list an item as "<bus name><object path>", "<bus name>@<object path>", or by its
  // bus name alone.
  std::string bus_name = g_dbus_connection_get_unique_name(bus_.get());
  std::string ours = bus_name + path_;
  std::string ours_at = bus_name + "@" + path_;
  bool listed = false;
  if (g_variant_is_of_type(items, G_VARIANT_TYPE_STRING_ARRAY)) {
    gsize count = 0;
    MallocPtr<const gchar*> entries(g_variant_get_strv(items, &count));
    listed = std::any_of(entries.get(), entries.get() + count, [&](const gchar* entry) {
      return ours == entry || ours_at == entry || bus_name == entry;
    });
  }
  if (listed) {
    finish(sent_ ? Outcome::registered : Outcome::found);
    return;
  }
  if (++missing_in_a_row_ < missing_looks_before_registering) {
    in_flight_ = false;
    return;
  }
  g_dbus_connection_call(bus_.get(), watcher_name, watcher_path, watcher_name,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", path_.c_str()), nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, call_timeout_ms, cancellable_.get(),
                         &TrayRegistration::on_register_answer, this);
}

void TrayRegistration::on_register_answer(GObject* bus, GAsyncResult* result, gpointer self) {
  ErrorSlot error;
  VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error.out()));
  if (cancelled(error)) return;
  auto* registration = static_cast<TrayRegistration*>(self);
  if (reply) registration->sent_ = true;
  // The next look confirms the registration, or tries again.
  registration->in_flight_ = false;
}

void TrayRegistration::finish(Outcome outcome) {
  outcome_ = outcome;
  in_flight_ = false;
  if (timer_ != 0) {
    g_source_remove(timer_);
    timer_ = 0;
  }
  if (finished_) finished_(outcome);
}

}  // namespace quarn::shell::gtk
