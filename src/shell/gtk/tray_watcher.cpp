#include "shell/gtk/tray_watcher.hpp"

namespace quarn::shell::gtk {
namespace {

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";
constexpr const char* properties_interface = "org.freedesktop.DBus.Properties";
constexpr int call_timeout_ms = 2000;

}  // namespace

TrayWatcher::TrayWatcher(Changed changed) : changed_(std::move(changed)) {
  // Asynchronous from the first call: the bus connection and the name's owner are learnt on the
  // main loop, and no watcher is ever started by activation.
  watch_ = g_bus_watch_name(G_BUS_TYPE_SESSION, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                            &TrayWatcher::on_appeared, &TrayWatcher::on_vanished, this, nullptr);
}

TrayWatcher::~TrayWatcher() {
  forget_owner();
  if (watch_ != 0) g_bus_unwatch_name(watch_);
}

void TrayWatcher::on_appeared(GDBusConnection* bus, const gchar*, const gchar* owner,
                              gpointer self) {
  auto* watcher = static_cast<TrayWatcher*>(self);
  watcher->forget_owner();
  watcher->bus_ = add_ref(bus);
  // Subscribed by the owner's unique name: a signal from a later owner cannot be mistaken for
  // one from this owner.
  watcher->subscription_ = g_dbus_connection_signal_subscribe(
      bus, owner, watcher_name, nullptr, watcher_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      &TrayWatcher::on_host_signal, self, nullptr);
  watcher->update(WatcherState{.owner = owner, .host_registered = false});
  watcher->ask_host_registered();
}

void TrayWatcher::on_vanished(GDBusConnection*, const gchar*, gpointer self) {
  auto* watcher = static_cast<TrayWatcher*>(self);
  watcher->forget_owner();
  watcher->update(WatcherState{});
}

void TrayWatcher::on_host_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar* signal, GVariant*, gpointer self) {
  std::string_view name(signal);
  if (name != "StatusNotifierHostRegistered" && name != "StatusNotifierHostUnregistered") return;
  // One host going away may leave others: the watcher's property says whether any remains.
  static_cast<TrayWatcher*>(self)->ask_host_registered();
}

void TrayWatcher::refresh() {
  if (bus_) ask_host_registered();
}

void TrayWatcher::ask_host_registered() {
  if (asking_) g_cancellable_cancel(asking_.get());
  asking_ = adopt(g_cancellable_new());
  g_dbus_connection_call(bus_.get(), state_.owner.c_str(), watcher_path, properties_interface,
                         "Get",
                         g_variant_new("(ss)", watcher_name, "IsStatusNotifierHostRegistered"),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, call_timeout_ms,
                         asking_.get(), &TrayWatcher::on_host_answer, this);
}

void TrayWatcher::on_host_answer(GObject* bus, GAsyncResult* result, gpointer self) {
  ErrorSlot error;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error.out());
  // Cancelled: a newer read, another owner, or this watcher is gone. Touch nothing.
  if (error && g_error_matches(*error.out(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto* watcher = static_cast<TrayWatcher*>(self);
  bool registered = false;
  if (reply) {
    VariantPtr held(reply);
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    VariantPtr inner(value);
    registered =
        g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  }
  // A watcher that does not answer shows nothing that can be relied on.
  watcher->update(WatcherState{.owner = watcher->state_.owner, .host_registered = registered});
}

void TrayWatcher::forget_owner() {
  if (asking_) {
    g_cancellable_cancel(asking_.get());
    asking_.reset();
  }
  if (subscription_ != 0 && bus_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
  subscription_ = 0;
  bus_.reset();
}

void TrayWatcher::update(WatcherState state) {
  if (told_ && state == state_) return;
  told_ = true;
  state_ = std::move(state);
  changed_(state_);
}

}  // namespace quarn::shell::gtk
