/*
 * Shows one desktop notice at a time on behalf of the app by turning requests, D-Bus replies and
 * bus signals into events. happened() passes each event with the stored facts to next_notice_step,
 * keeps the new facts, then runs the returned commands, whose replies come back later as further
 * events. start() must obtain the bus before anything can be sent. Pending calls hold the notifier
 * strongly, while the name watch and the signal subscriptions hold it weakly, so they do not keep
 * it from being destroyed.
 */
#include "shell/gtk/desktop_notifier.hpp"

#include <string>
#include <string_view>
#include <variant>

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
// Counterpart of hold(): moves the shared pointer out and deletes its heap cell. A reply callback
// calls it once, first thing, so that early returns free the cell too.
Held release(gpointer held) {
  std::unique_ptr<Held> owned(static_cast<Held*>(held));
  return std::move(*owned);
}
// GLib runs this once per registration when the watch or subscription ends, so each registration
// needs a Weak of its own.
void forget_weak(gpointer weak) { delete static_cast<Weak*>(weak); }
Held lock(gpointer weak) { return static_cast<Weak*>(weak)->lock(); }

// The "&s" format borrows each string from the variant, so the loop has nothing to free. With
// "body" then "actions" offered and "actions" wanted, found goes false, then true, and stays true
// to the end.
bool offers(GVariant* capabilities, std::string_view wanted) {
  GVariantIter* iter = nullptr;
  g_variant_get(capabilities, "(as)", &iter);
  VariantIterPtr owned(iter);
  bool found = false;
  const gchar* capability = nullptr;
  while (g_variant_iter_loop(iter, "&s", &capability)) found = found || wanted == capability;
  return found;
}

// Escapes plain text so that a markup-reading service shows it literally: "a & b" becomes "a &amp;
// b". The -1 means the text runs to its terminating null.
std::string as_markup(const std::string& text) {
  CharPtr escaped(g_markup_escape_text(text.c_str(), -1));
  return escaped.get();
}

}  // namespace

DesktopNotifier::DesktopNotifier(AppHandle& app, NoticeActionHandler on_action)
    : app_(app), on_action_(std::move(on_action)) {}

// An id of 0 means that registration was never made. The ids are given back while bus_ still holds
// its reference, since members are destroyed after this body.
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
  // Two calls made before the first reply both get past this test; on_bus then drops the second
  // connection.
  if (bus_) return;
  // shared_from_this() needs a notifier already owned by a shared_ptr; on any other it throws.
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, &DesktopNotifier::on_bus, hold(shared_from_this()));
}

void DesktopNotifier::show(Notice notice) {
  (void)app_.run_here_or_enqueue([self = shared_from_this(), notice = std::move(notice)]() mutable {
    // The lambda is mutable so that the notice can be moved out of it; a const capture would be
    // copied instead.
    self->show_now(std::move(notice));
  });
}

void DesktopNotifier::withdraw() {
  (void)app_.run_here_or_enqueue([self = shared_from_this()] { self->withdraw_now(); });
}

void DesktopNotifier::on_bus(GObject*, GAsyncResult* result, gpointer held) {
  auto self = release(held);
  ErrorSlot error;
  // The finish call hands over a reference, which must be adopted or unreferenced on each path
  // below.
  GDBusConnection* bus = g_bus_get_finish(result, error.out());
  if (!bus) return;  // without a session bus, notices wait for start() to be asked again
  if (self->bus_) {
    g_object_unref(bus);  // connected already
    return;
  }
  self->connected(bus);
}

void DesktopNotifier::connected(GDBusConnection* bus) {
  // Comes first because the Connected event at the end may bring commands that call through bus_.
  bus_ = adopt(bus);
  // The shared connection ends the process when the bus goes, unless told otherwise: the switch
  // must outlive the bus.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  // Signals name their sender by its unique name; the watch says which one owns the service.
  watch_ = g_bus_watch_name_on_connection(
      bus, service_name, G_BUS_NAME_WATCHER_FLAGS_NONE, &DesktopNotifier::on_owner_appeared,
      &DesktopNotifier::on_owner_vanished, new Weak(weak_from_this()), forget_weak);
  // Every sender: the decisions judge by the followed owner, the one rule for who speaks for the
  // service.
  auto subscribe = [&](const char* member) {
    // The null sender and null first argument leave those two unfiltered; interface, member and
    // path still have to match.
    return g_dbus_connection_signal_subscribe(
        bus, nullptr, service_interface, member, service_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        &DesktopNotifier::on_signal, new Weak(weak_from_this()), forget_weak);
  };
  action_subscription_ = subscribe("ActionInvoked");
  closed_subscription_ = subscribe("NotificationClosed");
  happened(notice_event::Connected{});
}

void DesktopNotifier::on_owner_appeared(GDBusConnection*, const gchar*, const gchar* owner,
                                        gpointer weak) {
  // The owner is the unique name, such as ":1.42", which is also how signals name their sender, so
  // the two can be compared.
  if (auto self = lock(weak)) self->happened(notice_event::OwnerAppeared{owner});
}

// GLib also calls this when the service has no owner as the watch begins, so an absent service is
// reported too.
void DesktopNotifier::on_owner_vanished(GDBusConnection*, const gchar*, gpointer weak) {
  if (auto self = lock(weak)) self->happened(notice_event::OwnerVanished{});
}

void DesktopNotifier::show_now(Notice notice) {
  QUARN_MAIN_THREAD_ONLY();
  // Stored before the event is raised, because send_notice reads the text from notice_, perhaps
  // only after a later reply. The event itself carries just the action id.
  notice_ = std::move(notice);
  happened(notice_event::Show{notice_.action_id});
}

void DesktopNotifier::withdraw_now() {
  QUARN_MAIN_THREAD_ONLY();
  happened(notice_event::Withdraw{});
}

// Raises the event directly instead of going through run_here_or_enqueue, since an ended loop
// would not run a queued task.
void DesktopNotifier::withdraw_at_exit() {
  QUARN_MAIN_THREAD_ONLY();
  happened(notice_event::Ending{});
}

// The facts are kept before any command runs: a command may bring the next event at once (an
// action handler that withdraws the notice, say).
void DesktopNotifier::happened(const NoticeEvent& event) {
  // The step is local to this call, so a nested happened() can replace facts_ without disturbing
  // the loop below. The nested commands finish before the next one here starts.
  NoticeStep step = next_notice_step(facts_, event);
  facts_ = std::move(step.facts);
  for (const NoticeCommand& command : step.commands) carry_out(command);
}

// The last branch takes whatever the tests above it did not match, so a new command type needs its
// own test or it would end up asking for capabilities.
void DesktopNotifier::carry_out(const NoticeCommand& command) {
  if (const auto* send = std::get_if<notice_command::SendNotice>(&command)) {
    send_notice(*send);
  } else if (const auto* closing = std::get_if<notice_command::Close>(&command)) {
    close_notice(*closing);
  } else if (const auto* run = std::get_if<notice_command::RunAction>(&command)) {
    run_action(run->action);
  } else {
    ask_capabilities();
  }
}

void DesktopNotifier::ask_capabilities() {
  // GLib turns a reply of another type than "(as)" into an error, which is why on_capabilities can
  // unpack the reply without checking its shape.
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
  notice_event::Capabilities answer;
  if (capabilities) {
    answer = {.answered = true,
              .actions = offers(capabilities.get(), "actions"),
              .markup = offers(capabilities.get(), "body-markup")};
  }
  // Raised after a failure or timeout as well, with the answer left as constructed, so the
  // decisions learn that the question is over.
  self->happened(answer);
}

void DesktopNotifier::send_notice(const notice_command::SendNotice& how) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // The service expects a flat list of id and label pairs: id "pause" with label "Pause" gives
  // ["pause", "Pause"]. Without an action the array stays empty.
  if (how.with_action) {
    g_variant_builder_add(&actions, "s", notice_.action_id.c_str());
    g_variant_builder_add(&actions, "s", notice_.action_label.c_str());
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // The notification standard defines urgency as a byte, so an ordinary integer variant would have
  // the wrong type.
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(urgency_critical));
  if (!notice_.desktop_entry.empty()) {
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(notice_.desktop_entry.c_str()));
  }
  // Escaping depends on the service: one that does not read markup would show the entities
  // themselves to the person.
  std::string body = how.with_markup ? as_markup(notice_.body) : notice_.body;
  const char* app_name = g_get_application_name();
  // g_variant_new consumes both builders and the call takes the floating result, so none of them
  // is freed here. A nonzero how.replaces names the notice to replace; 0 asks for a new one.
  g_dbus_connection_call(
      bus_.get(), service_name, service_path, service_interface, "Notify",
      g_variant_new("(susssasa{sv}i)", app_name ? app_name : "", how.replaces, notice_.icon.c_str(),
                    notice_.title.c_str(), body.c_str(), &actions, &hints, never_expires),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr,
      &DesktopNotifier::on_notified, hold(shared_from_this()));
}

void DesktopNotifier::on_notified(GObject* bus, GAsyncResult* result, gpointer held) {
  auto self = release(held);
  ErrorSlot error;
  VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error.out()));
  // The id is filled in only from a reply, but the event is raised either way, so a failed send is
  // also reported.
  notice_event::Notified answer;
  if (reply) {
    guint32 id = 0;
    g_variant_get(reply.get(), "(u)", &id);
    answer.id = id;
  }
  self->happened(answer);
}

void DesktopNotifier::close_notice(const notice_command::Close& how) {
  if (!how.at_exit) {
    // No reply wanted: a notice the person closed already is no failure.
    g_dbus_connection_call(bus_.get(), service_name, service_path, service_interface,
                           "CloseNotification", g_variant_new("(u)", how.id), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, nullptr, nullptr);
    return;
  }
  // The loop has ended: sent without waiting for an answer, and flushed before the process goes.
  auto message = adopt(g_dbus_message_new_method_call(service_name, service_path, service_interface,
                                                      "CloseNotification"));
  g_dbus_message_set_body(message.get(), g_variant_new("(u)", how.id));
  g_dbus_message_set_flags(message.get(), G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
  // This only queues the message for GDBus's worker thread; without the flush after it the process
  // could exit before the message is written.
  g_dbus_connection_send_message(bus_.get(), message.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                 nullptr);
  g_dbus_connection_flush_sync(bus_.get(), nullptr, nullptr);  // a local socket, then we are gone
}

void DesktopNotifier::run_action(const std::string& action) {
  try {
    if (on_action_) on_action_(app_, action);
  } catch (...) {
    // A GLib callback must not unwind; the person can still pause from the tray or the page.
  }
}

void DesktopNotifier::on_signal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                                const gchar* name, GVariant* parameters, gpointer weak) {
  // The sender may be null, and a string_view must not be built from a null pointer.
  if (auto self = lock(weak)) self->signal_from(sender ? sender : "", name, parameters);
}

// Any program on the bus can emit these signals, so the argument types are checked before
// unpacking; g_variant_get requires a matching format. Other names or shapes are ignored.
void DesktopNotifier::signal_from(std::string_view sender, std::string_view name,
                                  GVariant* parameters) {
  if (name == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0;
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    // The reason is unpacked to match the signature but is not passed on.
    happened(notice_event::Closed{std::string(sender), id});
  } else if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const gchar* action = nullptr;
    // Here "&s" borrows the action from parameters, which stays alive for the whole of happened().
    g_variant_get(parameters, "(u&s)", &id, &action);
    happened(notice_event::Pressed{std::string(sender), id, action});
  }
}

}  // namespace quarn::shell::gtk
