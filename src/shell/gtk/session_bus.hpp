#pragma once
// Whether the session bus answers, decided once at start-up before GTK or anything else touches
// the bus. GLib, GTK and the accessibility bridge each wait on the session bus in calls of their
// own that have no deadline (GTK even while a web view is made); a bus that accepts connections
// and never answers would hang the main thread for good. So the bus is asked once, from a thread
// of its own, with a deadline; a bus that stays silent past it is replaced, for this process, by
// an address where every later connection fails at once.
#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "shell/gtk/glib_ptr.hpp"

namespace quarn::shell::gtk {

// How long start-up gives the session bus to answer its first call.
inline constexpr std::chrono::milliseconds bus_answer_limit{1000};

enum class SessionBusState {
  answers,  // the bus took a connection and answered Hello
  absent,   // none configured, or the connection or the call failed at once
  silent,   // no answer within the limit: stopped, hung, or not a bus at all
};

// The session bus's address as GLib would find it (the variable, then the socket in the user's
// runtime folder), or nothing. Never starts a bus (no autolaunch).
[[nodiscard]] std::optional<std::string> session_bus_address();

// Connects a private connection to `address`, authenticates and says Hello, on a thread of its
// own; returns within `limit` (plus the moment the cancelled thread takes to end). Touches no
// shared connection of the process.
[[nodiscard]] SessionBusState probe_session_bus(const std::string& address,
                                                std::chrono::milliseconds limit);

// Points this process at no session bus: every later connection (GLib's shared bus, GTK's
// portals, the tray, notices, the accessibility bridge) fails at once instead of waiting. The
// agent does not inherit it: it gets the environment the app started with. Main thread, before
// any thread that reads the environment starts (setenv is not thread-safe).
void do_without_session_bus();

// The address do_without_session_bus sets: a path that is never a socket.
inline constexpr const char* no_bus_address = "unix:path=/dev/null";

// A bus that stayed silent past the start-up limit is often only slow (a login under load): it
// is waited for on a thread of its own, with no deadline, on a private connection, so the tray
// icon, the notices and the one-instance claim can come as soon as it answers.
class LateSessionBus {
 public:
  // `answered` runs once, on the waiting thread, when the bus at `address` has answered Hello;
  // never for a bus that fails or stays silent. Nothing when no thread can be started (the app
  // then runs without the bus, as before).
  [[nodiscard]] static std::unique_ptr<LateSessionBus> wait_for(std::string address,
                                                                std::function<void()> answered);
  // Ends the wait at once and joins the thread: `answered` has run or never will.
  ~LateSessionBus();
  LateSessionBus(const LateSessionBus&) = delete;
  LateSessionBus& operator=(const LateSessionBus&) = delete;

 private:
  LateSessionBus() = default;

  ObjectPtr<GCancellable> cancellable_;
  std::thread waiter_;
};

// Points this process at the session bus at `address` again, once it answers: connections made
// from now on (GLib's shared one among them) reach it. Main thread. The variable was set before
// any other thread started (do_without_session_bus), so this replaces it in place: the C library
// swaps one pointer and frees nothing, and a reader on another thread sees either value whole.
void use_session_bus_again(const std::string& address);

}  // namespace quarn::shell::gtk
