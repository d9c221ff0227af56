#pragma once
// Follows the StatusNotifierWatcher on the session bus as it comes and goes: who owns its name,
// whether it says a host has registered with it (IsStatusNotifierHostRegistered, read again on
// each StatusNotifierHostRegistered/Unregistered signal), and, while it is there, the hosts' own
// bus names (org.kde.StatusNotifierHost-…), which go with their hosts even where the watcher
// does not notice, and whether the watcher's owner is a desktop daemon that runs apart from the
// hosts (KDE's kded, known by its own bus name). Everything is asynchronous on the main loop;
// destruction stops every callback. Main thread.
#include <gio/gio.h>

#include <functional>
#include <set>
#include <string>

#include "shell/gtk/glib_ptr.hpp"

namespace quarn::shell::gtk {

struct WatcherState {
  std::string owner;             // the watcher's unique bus name; empty while nobody owns the name
  bool host_registered = false;  // the watcher's word
  bool host_name_owned = false;  // a host's own bus name is owned now
  bool host_name_seen = false;   // one was, since this owner took the watcher's name
  bool watcher_apart = false;    // the owner is a desktop daemon apart from the hosts (kded)
  friend bool operator==(const WatcherState&, const WatcherState&) = default;
};

class TrayWatcher {
 public:
  // Called on every change, the first time once the bus has answered whether the name is owned.
  using Changed = std::function<void(const WatcherState&)>;

  explicit TrayWatcher(Changed changed);
  ~TrayWatcher();
  TrayWatcher(const TrayWatcher&) = delete;
  TrayWatcher& operator=(const TrayWatcher&) = delete;

  // Reads the host-registered state again, when a watcher is there: for a watcher that did not
  // answer before (busy, stopped for a while) and has answered something else since.
  void refresh();

 private:
  static void on_appeared(GDBusConnection* bus, const gchar* name, const gchar* owner,
                          gpointer self);
  static void on_vanished(GDBusConnection* bus, const gchar* name, gpointer self);
  static void on_host_signal(GDBusConnection* bus, const gchar* sender, const gchar* path,
                             const gchar* interface, const gchar* signal, GVariant* parameters,
                             gpointer self);
  static void on_host_answer(GObject* bus, GAsyncResult* result, gpointer self);
  static void on_name_owner_changed(GDBusConnection* bus, const gchar* sender, const gchar* path,
                                    const gchar* interface, const gchar* signal,
                                    GVariant* parameters, gpointer self);
  static void on_names(GObject* bus, GAsyncResult* result, gpointer self);
  static void on_daemon_owner(GObject* bus, GAsyncResult* result, gpointer self);

  void ask_host_registered();
  void follow_host_names();
  void ask_whether_a_daemon();
  void host_names_changed();
  void forget_owner();
  void update(WatcherState state);

  Changed changed_;
  guint watch_ = 0;
  guint subscription_ = 0;
  ObjectPtr<GDBusConnection> bus_;
  ObjectPtr<GCancellable> asking_;  // the property read under way, for the current owner
  guint names_subscription_ = 0;
  ObjectPtr<GCancellable> listing_;        // the bus's list of names, asked once per owner
  ObjectPtr<GCancellable> daemon_asking_;  // whether the owner is a desktop daemon, once per owner
  std::set<std::string> host_names_;       // hosts' own names owned now
  WatcherState state_;
  bool told_ = false;  // the first state has been reported
};

}  // namespace quarn::shell::gtk
