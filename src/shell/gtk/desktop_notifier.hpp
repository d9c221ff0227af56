#pragma once
// Notices through the desktop's notification service (org.freedesktop.Notifications), talked to
// asynchronously over the session connection: nothing here waits for the service.
//
// Any thread calls show() and withdraw(); each hops to the main thread through the application's
// loop, where every D-Bus reply and signal arrives too. What to do about each is decided in
// notice_decisions.hpp, from the facts kept here; this file only carries the decisions out. The
// signals are taken from every sender and judged there, by the owner this notifier follows. No
// service, a service that goes away, or one without actions: nothing is shown (or no button),
// and nothing is printed.
#include <gio/gio.h>

#include <memory>
#include <string>
#include <string_view>

#include "shell/app_handle.hpp"
#include "shell/gtk/glib_ptr.hpp"
#include "shell/gtk/notice_decisions.hpp"
#include "shell/notifications.hpp"

namespace quarn::shell::gtk {

class DesktopNotifier final : public Notifier,
                              public std::enable_shared_from_this<DesktopNotifier> {
 public:
  DesktopNotifier(AppHandle& app, NoticeActionHandler on_action);
  ~DesktopNotifier() override;
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;

  // Main thread: asks for the session bus; until it is there, notices wait. Asked again when a
  // bus that was silent at start answers; once connected, nothing more.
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
  void happened(const NoticeEvent& event);
  void carry_out(const NoticeCommand& command);
  void ask_capabilities();
  void send_notice(const notice_command::SendNotice& how);
  void close_notice(const notice_command::Close& how);
  void run_action(const std::string& action);
  void signal_from(std::string_view sender, std::string_view name, GVariant* parameters);

  AppHandle& app_;
  NoticeActionHandler on_action_;

  ObjectPtr<GDBusConnection> bus_;
  guint watch_ = 0;
  guint action_subscription_ = 0;
  guint closed_subscription_ = 0;

  Notice notice_;  // the latest notice the app wanted, as it is sent
  NoticeFacts facts_;
};

}  // namespace quarn::shell::gtk
