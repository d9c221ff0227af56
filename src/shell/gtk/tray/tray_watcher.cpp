#include "shell/gtk/tray/tray_watcher.hpp"

#include <string_view>

#include "shell/gtk/main_thread_check.hpp"

namespace quarn::shell::gtk {
namespace {

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";
constexpr const char* properties_interface = "org.freedesktop.DBus.Properties";
constexpr int call_timeout_ms = 2000;
constexpr const char* bus_name = "org.freedesktop.DBus";
constexpr const char* bus_path = "/org/freedesktop/DBus";
// Hosts name themselves "org.kde.StatusNotifierHost-<pid>" (some add "-<n>"); the signal match
// can only narrow to the "org.kde" namespace, the prefix does the rest.
constexpr const char* host_namespace = "org.kde";
constexpr std::string_view host_prefix = "org.kde.StatusNotifierHost-";

bool is_host_name(std::string_view name) { return name.starts_with(host_prefix); }

// The desktop daemons that own the watcher apart from the hosts, by the names they own too: kded
// of Plasma 6 and of Plasma 5.
constexpr const char* daemon_names[] = {"org.kde.kded6", "org.kde.kded5"};

}  // namespace

TrayWatcher::TrayWatcher(Changed changed) : changed_(std::move(changed)) {
  QUARN_MAIN_THREAD_ONLY();
  // Asynchronous from the first call: the bus connection and the name's owner are learnt on the
  // main loop, and no watcher is ever started by activation.
  watch_ = g_bus_watch_name(G_BUS_TYPE_SESSION, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                            &TrayWatcher::on_appeared, &TrayWatcher::on_vanished, this, nullptr);
}

TrayWatcher::~TrayWatcher() {
  QUARN_MAIN_THREAD_ONLY();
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
  watcher->update(WatcherState{.owner = owner});
  watcher->follow_host_names();
  // Asked before the host state: the bus answers its own calls at once, in order, before the
  // watcher's answer can come, so the watcher's word is never judged without knowing whose it is.
  watcher->ask_whether_a_daemon();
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
  QUARN_MAIN_THREAD_ONLY();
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
  WatcherState state = watcher->state_;
  state.host_registered = registered;
  watcher->update(std::move(state));
}

// Subscribed before the names are listed: a change after the list was made comes as a signal
// after its answer, on the same connection, so nothing falls between them.
void TrayWatcher::follow_host_names() {
  names_subscription_ = g_dbus_connection_signal_subscribe(
      bus_.get(), bus_name, bus_name, "NameOwnerChanged", bus_path, host_namespace,
      G_DBUS_SIGNAL_FLAGS_MATCH_ARG0_NAMESPACE, &TrayWatcher::on_name_owner_changed, this, nullptr);
  listing_ = adopt(g_cancellable_new());
  g_dbus_connection_call(bus_.get(), bus_name, bus_path, bus_name, "ListNames", nullptr,
                         G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, call_timeout_ms,
                         listing_.get(), &TrayWatcher::on_names, this);
}

void TrayWatcher::on_name_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                        const gchar*, GVariant* parameters, gpointer self) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
  const gchar* name = nullptr;
  const gchar* old_owner = nullptr;
  const gchar* new_owner = nullptr;
  g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
  if (!is_host_name(name)) return;
  auto* watcher = static_cast<TrayWatcher*>(self);
  if (*new_owner != '\0') {
    watcher->host_names_.insert(name);
  } else {
    watcher->host_names_.erase(name);
  }
  watcher->host_names_changed();
}

void TrayWatcher::on_names(GObject* bus, GAsyncResult* result, gpointer self) {
  ErrorSlot error;
  VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error.out()));
  if (error && g_error_matches(*error.out(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  // No list: the signals alone say which hosts come and go from now on.
  if (!reply) return;
  auto* watcher = static_cast<TrayWatcher*>(self);
  watcher->listing_.reset();
  GVariantIter* iter = nullptr;
  g_variant_get(reply.get(), "(as)", &iter);
  VariantIterPtr owned(iter);
  std::set<std::string> names;
  const gchar* name = nullptr;
  while (g_variant_iter_loop(iter, "&s", &name)) {
    if (is_host_name(name)) names.insert(name);
  }
  // The list is as the bus was when it answered; signals handled before it are older.
  watcher->host_names_ = std::move(names);
  watcher->host_names_changed();
}

void TrayWatcher::ask_whether_a_daemon() {
  daemon_asking_ = adopt(g_cancellable_new());
  for (const char* name : daemon_names) {
    g_dbus_connection_call(bus_.get(), bus_name, bus_path, bus_name, "GetNameOwner",
                           g_variant_new("(s)", name), G_VARIANT_TYPE("(s)"),
                           G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, daemon_asking_.get(),
                           &TrayWatcher::on_daemon_owner, this);
  }
}

void TrayWatcher::on_daemon_owner(GObject* bus, GAsyncResult* result, gpointer self) {
  ErrorSlot error;
  VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error.out()));
  if (error && g_error_matches(*error.out(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  if (!reply) return;  // nobody owns that daemon's name
  auto* watcher = static_cast<TrayWatcher*>(self);
  const gchar* owner = nullptr;
  g_variant_get(reply.get(), "(&s)", &owner);
  if (watcher->state_.owner != owner) return;
  WatcherState state = watcher->state_;
  state.watcher_apart = true;
  watcher->update(std::move(state));
}

void TrayWatcher::host_names_changed() {
  WatcherState state = state_;
  state.host_name_owned = !host_names_.empty();
  state.host_name_seen = state_.host_name_seen || state.host_name_owned;
  update(std::move(state));
}

void TrayWatcher::forget_owner() {
  if (asking_) {
    g_cancellable_cancel(asking_.get());
    asking_.reset();
  }
  if (listing_) {
    g_cancellable_cancel(listing_.get());
    listing_.reset();
  }
  if (daemon_asking_) {
    g_cancellable_cancel(daemon_asking_.get());
    daemon_asking_.reset();
  }
  if (subscription_ != 0 && bus_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
  if (names_subscription_ != 0 && bus_) {
    g_dbus_connection_signal_unsubscribe(bus_.get(), names_subscription_);
  }
  subscription_ = 0;
  names_subscription_ = 0;
  host_names_.clear();
  bus_.reset();
}

void TrayWatcher::update(WatcherState state) {
  if (told_ && state == state_) return;
  told_ = true;
  state_ = std::move(state);
  changed_(state_);
}

}  // namespace quarn::shell::gtk
