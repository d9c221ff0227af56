#include "shell/gtk/session_bus.hpp"

#include <gio/gio.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "shell/gtk/glib_ptr.hpp"

namespace quarn::shell::gtk {
namespace {

// What the probe's thread found; shared with the waiting thread.
struct ProbeOutcome {
  std::mutex mutex;
  std::condition_variable decided;
  std::optional<SessionBusState> state;
};

SessionBusState ask(const std::string& address, GCancellable* cancellable, int call_timeout_ms) {
  ErrorSlot error;
  // Authentication only: a message-bus connection would say Hello inside the constructor, in a
  // call that takes no cancellable and waits 25 s. The Hello below is ours, with the caller's
  // deadline (none for a late bus).
  auto connection = adopt(g_dbus_connection_new_for_address_sync(
      address.c_str(), G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr, cancellable,
      error.out()));
  if (!connection) {
    return error.matches(G_IO_ERROR, G_IO_ERROR_CANCELLED) ? SessionBusState::silent
                                                           : SessionBusState::absent;
  }
  g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
  ErrorSlot call_error;
  VariantPtr reply(g_dbus_connection_call_sync(
      connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "Hello", nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, cancellable,
      call_error.out()));
  // Closed without waiting for anything to be flushed to a peer that may never read.
  g_dbus_connection_close(connection.get(), nullptr, nullptr, nullptr);
  if (reply) return SessionBusState::answers;
  if (call_error.matches(G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
      call_error.matches(G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
    return SessionBusState::silent;
  }
  return SessionBusState::absent;
}

}  // namespace

std::optional<std::string> session_bus_address() {
  if (const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
    return address;
  }
  const auto socket = std::filesystem::path(g_get_user_runtime_dir()) / "bus";
  std::error_code ignored;
  if (!std::filesystem::is_socket(socket, ignored)) return std::nullopt;
  CharPtr escaped(g_dbus_address_escape_value(socket.c_str()));
  return std::string("unix:path=") + escaped.get();
}

SessionBusState probe_session_bus(const std::string& address, std::chrono::milliseconds limit) {
  auto outcome = std::make_shared<ProbeOutcome>();
  auto cancellable = adopt(g_cancellable_new());
  std::thread prober;
  try {
    prober = std::thread([outcome, address, limit, cancellable = cancellable.get()] {
      const SessionBusState state = ask(address, cancellable, static_cast<int>(limit.count()));
      std::lock_guard lock(outcome->mutex);
      outcome->state = state;
      outcome->decided.notify_all();
    });
  } catch (const std::system_error&) {
    return SessionBusState::absent;  // no thread to ask with: start as without a bus
  }
  {
    std::unique_lock lock(outcome->mutex);
    if (!outcome->decided.wait_for(lock, limit, [&] { return outcome->state.has_value(); })) {
      // Every wait of the probe takes the cancellable: the thread ends at once from here.
      g_cancellable_cancel(cancellable.get());
    }
  }
  prober.join();
  std::lock_guard lock(outcome->mutex);
  return *outcome->state;
}

void do_without_session_bus() { g_setenv("DBUS_SESSION_BUS_ADDRESS", no_bus_address, TRUE); }

std::unique_ptr<LateSessionBus> LateSessionBus::wait_for(std::string address,
                                                         std::function<void()> answered) {
  std::unique_ptr<LateSessionBus> late(new LateSessionBus());
  late->cancellable_ = adopt(g_cancellable_new());
  try {
    late->waiter_ = std::thread([address = std::move(address), answered = std::move(answered),
                                 cancellable = late->cancellable_.get()] {
      // G_MAXINT: no deadline; the cancellable ends every wait.
      if (ask(address, cancellable, G_MAXINT) == SessionBusState::answers && answered) answered();
    });
  } catch (const std::system_error&) {
    return nullptr;  // no thread to be had: the app goes on without the bus
  }
  return late;
}

LateSessionBus::~LateSessionBus() {
  g_cancellable_cancel(cancellable_.get());
  if (waiter_.joinable()) waiter_.join();
}

void use_session_bus_again(const std::string& address) {
  g_setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), TRUE);
}

}  // namespace quarn::shell::gtk
