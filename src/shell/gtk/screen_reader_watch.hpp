#pragma once
// Tells when assistive technology came after the page's web process started, so that the page
// can be shown on a new one. The engine's web process learns who listens for accessibility
// events only as it starts: it asks the registry once (GetRegisteredEvents), and in its sandbox
// the bus proxy lets none of the registry's later broadcasts through. A screen reader started
// after the app (or stopped and started again) would hear nothing from the page.
//
// Followed: the accessibility bus's own switch (org.a11y.Status on the session bus: IsEnabled
// and ScreenReaderEnabled turning on), and the registry's EventListenerRegistered from a
// listener not seen before. Either starts a short settling time, drawn out by every further
// registration, since a screen reader registers its events one by one after it turned the
// switch on; `on_arrived` runs from the main loop once that time has passed in quiet, or once
// `longest_settling` has passed since the first.
//
// Private connections of its own, which never end the process when they close; nothing in it
// waits. Without a session bus or an accessibility bus it follows what it can, and says nothing.
// Main thread only.
#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "shell/gtk/glib_ptr.hpp"

namespace quarn::shell::gtk {

class ScreenReaderWatch {
 public:
  static constexpr std::chrono::milliseconds settling_time{1000};
  static constexpr std::chrono::milliseconds longest_settling{5000};

  [[nodiscard]] static std::unique_ptr<ScreenReaderWatch> start(std::function<void()> on_arrived);
  ~ScreenReaderWatch();
  ScreenReaderWatch(const ScreenReaderWatch&) = delete;
  ScreenReaderWatch& operator=(const ScreenReaderWatch&) = delete;

 private:
  explicit ScreenReaderWatch(std::function<void()> on_arrived);
  void connect_session(const std::string& address);
  void connect_registry(const std::string& address);
  void switch_changed(GVariant* changed);
  void listener_registered(const std::string& listener);
  void settle();

  static void on_session(GObject*, GAsyncResult* result, gpointer self);
  static void on_switch_read(GObject* connection, GAsyncResult* result, gpointer self);
  static void on_bus_address(GObject* connection, GAsyncResult* result, gpointer self);
  static void on_registry_connection(GObject*, GAsyncResult* result, gpointer self);
  static void on_registered_events(GObject* connection, GAsyncResult* result, gpointer self);
  static void on_switch_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar*, GVariant* parameters, gpointer self);
  static void on_registry_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar*, GVariant* parameters, gpointer self);
  static gboolean on_settled(gpointer self);

  std::function<void()> on_arrived_;
  ObjectPtr<GCancellable> cancellable_;
  ObjectPtr<GDBusConnection> session_;
  ObjectPtr<GDBusConnection> registry_;
  guint switch_subscription_ = 0;
  guint registry_subscription_ = 0;
  bool switches_[2] = {false, false};  // IsEnabled, ScreenReaderEnabled, as last read
  std::set<std::string> listeners_;    // every listener seen, by its unique name
  guint settling_source_ = 0;
  std::chrono::steady_clock::time_point settling_since_;
};

}  // namespace quarn::shell::gtk
