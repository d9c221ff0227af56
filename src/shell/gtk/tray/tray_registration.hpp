#pragma once
// Makes sure the tray item ends up registered with the StatusNotifierWatcher.
//
// The indicator library asks for the session bus and watches the watcher's name at the same
// time; when the watcher is seen first, it tries to register on a connection it does not have
// yet and never registers at all, so a host that exists never shows the icon. This checks from
// outside: once the item answers on the session bus, it reads the watcher's registered items,
// and when ours is still missing on a second look it registers the item itself, on the shared
// session connection the item is exported on (the watcher takes the caller as the item's bus
// name). Everything is asynchronous on the main loop; destruction cancels what is under way.
// One registration follows one watcher: a watcher that returns gets a new one. Main thread.
#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "shell/gtk/glib_ptr.hpp"
#include "shell/gtk/main_thread_check.hpp"

namespace quarn::shell::gtk {

// The object path the indicator exports its item at: every byte of the id that is not an ASCII
// letter or digit becomes '_'.
[[nodiscard]] std::string indicator_item_path(std::string_view id);

class TrayRegistration {
 public:
  enum class Outcome {
    pending,     // still looking
    found,       // the watcher lists the item (registered by the library)
    registered,  // the watcher lists the item after we registered it
    gave_up,     // no session bus, or the item was not listed before the deadline
  };

  // Called once when the outcome is no longer pending.
  using Finished = std::function<void(Outcome)>;

  // A loaded machine may take seconds to export the item.
  static constexpr std::chrono::milliseconds default_patience{20'000};

  // Starts checking at once, and gives up `patience` from now.
  explicit TrayRegistration(std::string item_path, Finished finished = {},
                            std::chrono::milliseconds patience = default_patience);
  ~TrayRegistration();
  TrayRegistration(const TrayRegistration&) = delete;
  TrayRegistration& operator=(const TrayRegistration&) = delete;

  [[nodiscard]] Outcome outcome() const {
    QUARN_MAIN_THREAD_ONLY();
    return outcome_;
  }

 private:
  static void on_bus(GObject*, GAsyncResult* result, gpointer self);
  static gboolean on_tick(gpointer self);
  static void on_item_answer(GObject* bus, GAsyncResult* result, gpointer self);
  static void on_watcher_answer(GObject* bus, GAsyncResult* result, gpointer self);
  static void on_register_answer(GObject* bus, GAsyncResult* result, gpointer self);

  void check();
  void look_at(GVariant* items);
  void finish(Outcome outcome);

  std::string path_;
  Finished finished_;
  std::chrono::steady_clock::time_point deadline_;
  ObjectPtr<GCancellable> cancellable_;
  ObjectPtr<GDBusConnection> bus_;
  guint timer_ = 0;
  int missing_in_a_row_ = 0;  // looks that found the item exported but not registered
  bool in_flight_ = false;
  bool sent_ = false;  // we asked the watcher to register the item
  Outcome outcome_ = Outcome::pending;
};

}  // namespace quarn::shell::gtk
