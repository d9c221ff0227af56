#pragma once
// The exit and close policy. The control app must not go away while access may still be
// allowed: every exit request is held until an exit confirmation has had the agent confirm that
// access is paused; the control window is never closed, only hidden, and only while a tray host
// shows the icon that can bring it back.
#include <atomic>

#include "shell/app_handle.hpp"
#include "shell/events.hpp"
#include "shell/window.hpp"

namespace quarn::app {

// Process-wide: false at start, set true at most once, by an exit confirmation that got
// "paused", never set back. Stored with release, loaded with acquire ordering.
extern std::atomic<bool> EXIT_ALLOWED;

// Run-event handler (main thread, never blocks): holds an exit request while EXIT_ALLOWED is
// false and hands an exit confirmation to the workers' pause (app/threads.hpp); ignores every
// other event.
void on_run_event(shell::AppHandle& app, shell::RunEvent& event);

// The exit confirmation's body: pause access; on "paused", set EXIT_ALLOWED, close the agent's
// parent pipe and ask for a new exit with status 0; otherwise send the page "quarn-error" and
// bring the window forward. Blocks for the whole exchange.
void confirm_exit(shell::AppHandle& app);

// Window-event handler (main thread): refuses every close request, and hides the window while
// a tray host shows the icon.
void on_window_event(shell::AppHandle& app, shell::Window& window, shell::WindowEvent& event);

// The tray's presence handler (main thread): records whether a tray host shows the icon now;
// when none does any more and the close policy had hidden the window, shows it again.
void on_tray_presence(shell::AppHandle& app, bool shown);

}  // namespace quarn::app
