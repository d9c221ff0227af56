#pragma once
// Notices through the desktop's notification service (org.freedesktop.Notifications), talked to
// asynchronously over the shared session connection: nothing here waits for the service.
//
// Any thread calls show() and withdraw(); each hops to the main thread through the application's
// loop, where all state lives and every D-Bus reply and signal arrives. A notice replaces the one
// this notifier showed before (the service's replaces_id), so there is never a second; the action
// counts only when the service's current owner sends it for our notice, so no other program on
// the bus can pick it for the person (the signals are taken from every sender and judged here,
// by the owner this notifier follows). A service that comes later, or a new owner of its name,
// is sent the wanted notice then. No service, a service that goes away, or one without actions:
// nothing is shown (or no button), and nothing is printed.
#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "shell/app_handle.hpp"
#include "shell/gtk/glib_ptr.hpp"
#include "shell/notifications.hpp"

namespace quarn::shell::gtk {

class DesktopNotifier final : public Notifier,
                              public std::enable_shared_from_this<DesktopNotifier> {
 public:
  DesktopNotifier(AppHandle& app, NoticeActionHandler on_action);
  ~DesktopNotifier() override;
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;

  // Main thread, once: asks for the session bus; until it is there, notices wait.
  void start();

  void show(Notice notice) override;
  void withdraw() override;

  // Main thread, once the event loop has ended: a notice must not outlive the process that acts
  // on its button. Sends the withdrawal without waiting for an answer.
  void withdraw_at_exit();

 private:
  static void on_bus(GObject*, GAsyncResult* result, gpointer held);
  static void on_capabilities(GObject* bus, GAsyncResult* result, gpointer held);
  static void on_notified(GObject* bus, GAsyncResult* result, gpointer held);
  static void on_owner_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer weak);
  static void on_owner_vanished(GDBusConnection*, const gchar*, gpointer weak);
  static void on_signal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                        const gchar* name, GVariant* parameters, gpointer weak);

  // Main thread, all of them.
  void connected(GDBusConnection* bus);
  void show_now(Notice notice);
  void withdraw_now();
  void send();
  void notify(bool with_actions, bool with_markup);
  void sent(std::optional<std::uint32_t> id);
  void close_shown();
  void signal_from(std::string_view sender, std::string_view name, GVariant* parameters);

  AppHandle& app_;
  NoticeActionHandler on_action_;

  ObjectPtr<GDBusConnection> bus_;
  guint watch_ = 0;
  guint action_subscription_ = 0;
  guint closed_subscription_ = 0;
  std::string owner_;  // the unique name that owns the service now; empty when none does

  Notice notice_;
  bool wanted_ = false;   // the app wants the notice shown
  bool unsent_ = false;   // it changed since it was last sent
  bool sending_ = false;  // a call chain is under way
  // What the service's name did while a call chain was under way: a chain that failed before an
  // owner appeared is sent again, and one answered by an owner that has gone since is too.
  bool owner_appeared_while_sending_ = false;
  bool owner_vanished_while_sending_ = false;
  std::uint32_t shown_ = 0;  // the service's id of our notice on screen; 0 when none
  std::uint32_t last_ = 0;   // the id of our latest notice, whose action still counts
};

}  // namespace quarn::shell::gtk
