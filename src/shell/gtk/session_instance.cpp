#include "shell/gtk/session_instance.hpp"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>

namespace quarn::shell::gtk {
namespace {

// GLib finds the session bus through this variable or the socket in the runtime folder, and
// otherwise would start a bus of its own (autolaunch): that is not ours to start.
bool session_bus_configured() {
  if (const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
  std::error_code ignored;
  return std::filesystem::is_socket(std::filesystem::path(g_get_user_runtime_dir()) / "bus",
                                    ignored);
}

// Cancels `cancellable` when it is still in use `limit` after construction. The wait happens on
// a thread of its own because the calls it bounds block the main thread.
class CancelAfter {
 public:
  CancelAfter(GCancellable* cancellable, std::chrono::milliseconds limit)
      : timer_([cancellable = add_ref(cancellable), limit](std::stop_token stop) {
          std::mutex mutex;
          std::condition_variable_any woken;
          std::unique_lock lock(mutex);
          woken.wait_for(lock, stop, limit, [] { return false; });
          if (!stop.stop_requested()) g_cancellable_cancel(cancellable.get());
        }) {}

 private:
  std::jthread timer_;  // joined (and stopped first) when the bounded calls are over
};

}  // namespace

SessionInstance SessionInstance::claim(const std::string& identifier,
                                       std::function<void()> on_activate) {
  SessionInstance instance;
  if (!g_application_id_is_valid(identifier.c_str()) || !session_bus_configured()) {
    return instance;
  }
  auto application = adopt(g_application_new(identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS));
  auto cancellable = adopt(g_cancellable_new());
  try {
    CancelAfter bound(cancellable.get(), claim_limit);
    if (!g_application_register(application.get(), cancellable.get(), nullptr)) return instance;
    // GApplication registers without a name when it cannot reach the bus (or gave up on it).
    if (!g_application_get_dbus_connection(application.get())) return instance;
    if (g_application_get_is_remote(application.get())) {
      // The owner brings its windows forward. The request goes without waiting for an answer,
      // as GApplication itself sends it, but it must have left before this process ends.
      g_application_activate(application.get());
      g_dbus_connection_flush_sync(g_application_get_dbus_connection(application.get()),
                                   cancellable.get(), nullptr);
      instance.role_ = Role::forwarded;
      return instance;
    }
  } catch (const std::system_error&) {
    return instance;  // no thread for the bound: do not wait unbounded, run alone
  }
  instance.on_activate_ = std::make_unique<std::function<void()>>(std::move(on_activate));
  g_signal_connect(application.get(), "activate", G_CALLBACK(&SessionInstance::on_activate_signal),
                   instance.on_activate_.get());
  instance.application_ = std::move(application);
  instance.role_ = Role::owner;
  return instance;
}

void SessionInstance::on_activate_signal(GApplication*, gpointer on_activate) {
  try {
    (*static_cast<std::function<void()>*>(on_activate))();
  } catch (...) {
    // A later launch cannot be told; the windows stay as they are.
  }
}

}  // namespace quarn::shell::gtk
