#include "shell/gtk/desktop_notifier.hpp"

#include <string_view>

#include "shell/gtk/main_thread_check.hpp"

namespace quarn::shell::gtk {
namespace {

constexpr const char* service_name = "org.freedesktop.Notifications";
constexpr const char* service_path = "/org/freedesktop/Notifications";
constexpr const char* service_interface = "org.freedesktop.Notifications";
constexpr int call_timeout_ms = 5000;
constexpr gint32 never_expires = 0;  // it goes when access stops being active, not before
constexpr guchar urgency_critical = 2;

using Held = std::shared_ptr<DesktopNotifier>;
using Weak = std::weak_ptr<DesktopNotifier>;

// A pending call keeps the notifier alive until its reply has been handled.
gpointer hold(const Held& notifier) { return new Held(notifier); }
Held release(gpointer held) {
  std::unique_ptr<Held> owned(static_cast<Held*>(held));
  return std::move(*owned);
}
void forget_weak(gpointer weak) { delete static_cast<Weak*>(weak); }
Held lock(gpointer weak) { return static_cast<Weak*>(weak)->lock(); }

bool offers(GVariant* capabilities, std::string_view wanted) {
  GVariantIter* iter = nullptr;
  g_variant_get(capabilities, "(as)", &iter);
  VariantIterPtr owned(iter);
  bool found = false;
  const gchar* capability = nullptr;
  while (g_variant_iter_loop(iter, "&s", &capability)) found = found || wanted == capability;
  return found;
}

std::string as_markup(const std::string& text) {
  CharPtr escaped(g_markup_escape_text(text.c_str(), -1));
  return escaped.get();
}

}  // namespace

DesktopNotifier::DesktopNotifier(AppHandle& app, NoticeActionHandler on_action)
    : app_(app), on_action_(std::move(on_action)) {}

DesktopNotifier::~DesktopNotifier() {
  if (watch_ != 0) g_bus_unwatch_name(watch_);
  if (bus_ && action_subscription_ != 0) {
    g_dbus_connection_signal_unsubscribe(bus_.get(), action_subscription_);
  }
  if (bus_ && closed_subscription_ != 0) {
    g_dbus_connection_signal_unsubscribe(bus_.get(), closed_subscription_);
  }
}

void DesktopNotifier::start() {
  QUARN_MAIN_THREAD_ONLY();
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, &DesktopNotifier::on_bus, hold(shared_from_this()));
}

void DesktopNotifier::show(Notice notice) {
  (void)app_.run_here_or_enqueue([self = shared_from_this(), notice = std::move(notice)]() mutable {
    self->show_now(std::move(notice));
  });
}

void DesktopNotifier::withdraw() {
  (void)app_.run_here_or_enqueue([self = shared_from_this()] { self->withdraw_now(); });
}

void DesktopNotifier::on_bus(GObject*, GAsyncResult* result, gpointer held) {
  auto self = release(held);
  ErrorSlot error;
  GDBusConnection* bus = g_bus_get_finish(result, error.out());
  if (bus) self->connected(bus);  // without a session bus, notices are never shown
}

void DesktopNotifier::connected(GDBusConnection* bus) {
  bus_ = adopt(bus);
  // Signals name their sender by its unique name; the watch says which one owns the service.
  watch_ = g_bus_watch_name_on_connection(
      bus, service_name, G_BUS_NAME_WATCHER_FLAGS_NONE, &DesktopNotifier::on_owner_appeared,
      &DesktopNotifier::on_owner_vanished, new Weak(weak_from_this()), forget_weak);
  // Every sender: signal_from decides by the followed owner, the one rule for who speaks for the
  // service.
  auto subscribe = [&](const char* member) {
    return g_dbus_connection_signal_subscribe(
        bus, nullptr, service_interface, member, service_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        &DesktopNotifier::on_signal, new Weak(weak_from_this()), forget_weak);
  };
  action_subscription_ = subscribe("ActionInvoked");
  closed_subscription_ = subscribe("NotificationClosed");
  send();
}

void DesktopNotifier::on_owner_appeared(GDBusConnection*, const gchar*, const gchar* owner,
                                        gpointer weak) {
  auto self = lock(weak);
  if (!self) return;
  self->owner_ = owner;
  if (self->sending_) {
    self->owner_appeared_while_sending_ = true;
    return;
  }
  // A service that came after the notice was wanted (at login it often starts after the app),
  // or a new one in place of one that went: it has nothing of ours on screen yet.
  if (self->wanted_ && self->shown_ == 0) {
    self->unsent_ = true;
    self->send();
  }
}

void DesktopNotifier::on_owner_vanished(GDBusConnection*, const gchar*, gpointer weak) {
  auto self = lock(weak);
  if (!self) return;
  // The first word may be that nobody owns it: then nothing went.
  if (self->sending_ && !self->owner_.empty()) self->owner_vanished_while_sending_ = true;
  self->owner_.clear();
  self->shown_ = 0;  // the service's notices went with it
}

void DesktopNotifier::show_now(Notice notice) {
  QUARN_MAIN_THREAD_ONLY();
  notice_ = std::move(notice);
  wanted_ = true;
  unsent_ = true;
  send();
}

void DesktopNotifier::withdraw_now() {
  QUARN_MAIN_THREAD_ONLY();
  wanted_ = false;
  unsent_ = false;
  if (!sending_) close_shown();  // else the reply closes what it showed
}

// Asks what the service offers first: a button only where it shows actions.
void DesktopNotifier::send() {
  if (!bus_ || sending_ || !wanted_ || !unsent_) return;
  sending_ = true;
  unsent_ = false;
  owner_appeared_while_sending_ = false;
  owner_vanished_while_sending_ = false;
  g_dbus_connection_call(bus_.get(), service_name, service_path, service_interface,
                         "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE,
                         call_timeout_ms, nullptr, &DesktopNotifier::on_capabilities,
                         hold(shared_from_this()));
}

void DesktopNotifier::on_capabilities(GObject* bus, GAsyncResult* result, gpointer held) {
  auto self = release(held);
  ErrorSlot error;
  VariantPtr capabilities(
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error.out()));
  // No service: nothing to show, nothing to say. Withdrawn meanwhile: nothing to show either.
  if (!capabilities || !self->wanted_) {
    self->sent(std::nullopt);
    return;
  }
  self->notify(offers(capabilities.get(), "actions"), offers(capabilities.get(), "body-markup"));
}

void DesktopNotifier::notify(bool with_actions, bool with_markup) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  if (with_actions && !notice_.action_id.empty()) {
    g_variant_builder_add(&actions, "s", notice_.action_id.c_str());
    g_variant_builder_add(&actions, "s", notice_.action_label.c_str());
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(urgency_critical));
  if (!notice_.desktop_entry.empty()) {
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(notice_.desktop_entry.c_str()));
  }
  std::string body = with_markup ? as_markup(notice_.body) : notice_.body;
  const char* app_name = g_get_application_name();
  g_dbus_connection_call(
      bus_.get(), service_name, service_path, service_interface, "Notify",
      g_variant_new("(susssasa{sv}i)", app_name ? app_name : "", shown_, notice_.icon.c_str(),
                    notice_.title.c_str(), body.c_str(), &actions, &hints, never_expires),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr,
      &DesktopNotifier::on_notified, hold(shared_from_this()));
}

void DesktopNotifier::on_notified(GObject* bus, GAsyncResult* result, gpointer held) {
  auto self = release(held);
  ErrorSlot error;
  VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error.out()));
  if (!reply) {
    self->sent(std::nullopt);
    return;
  }
  guint32 id = 0;
  g_variant_get(reply.get(), "(u)", &id);
  self->sent(id);
}

// The end of a call chain: what the app asked for meanwhile is carried out now.
void DesktopNotifier::sent(std::optional<std::uint32_t> id) {
  sending_ = false;
  if (id && *id != 0) shown_ = last_ = *id;
  if (id && owner_vanished_while_sending_) {
    shown_ = 0;  // shown by an owner that went since, with its notices
    unsent_ = true;
  }
  if (!id && owner_appeared_while_sending_) unsent_ = true;  // a service is there now
  if (!wanted_) {
    close_shown();
  } else {
    send();
  }
}

void DesktopNotifier::close_shown() {
  if (!bus_ || shown_ == 0) return;
  // No reply wanted: a notice the person closed already is no failure.
  g_dbus_connection_call(bus_.get(), service_name, service_path, service_interface,
                         "CloseNotification", g_variant_new("(u)", shown_), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, nullptr, nullptr);
  shown_ = 0;
}

void DesktopNotifier::withdraw_at_exit() {
  QUARN_MAIN_THREAD_ONLY();
  if (!bus_ || shown_ == 0) return;
  auto message = adopt(g_dbus_message_new_method_call(service_name, service_path, service_interface,
                                                      "CloseNotification"));
  g_dbus_message_set_body(message.get(), g_variant_new("(u)", shown_));
  g_dbus_message_set_flags(message.get(), G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
  g_dbus_connection_send_message(bus_.get(), message.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                 nullptr);
  g_dbus_connection_flush_sync(bus_.get(), nullptr, nullptr);  // a local socket, then we are gone
  shown_ = 0;
}

void DesktopNotifier::on_signal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                                const gchar* name, GVariant* parameters, gpointer weak) {
  if (auto self = lock(weak)) self->signal_from(sender ? sender : "", name, parameters);
}

void DesktopNotifier::signal_from(std::string_view sender, std::string_view name,
                                  GVariant* parameters) {
  // Anyone on the bus can send a signal to us; only the service's owner speaks for it.
  if (owner_.empty() || sender != owner_) return;
  if (name == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0;
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    if (id == shown_) shown_ = 0;
    return;
  }
  if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const gchar* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    if (id == 0 || id != last_ || notice_.action_id.empty() || action != notice_.action_id) {
      return;
    }
    try {
      if (on_action_) on_action_(app_, action);
    } catch (...) {
      // A GLib callback must not unwind; the person can still pause from the tray or the page.
    }
  }
}

}  // namespace quarn::shell::gtk
