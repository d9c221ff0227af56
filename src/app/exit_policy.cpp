#include "app/exit_policy.hpp"

#include <string>

#include "agent/agent_process.hpp"
#include "agent/exchange.hpp"
#include "agent/status_record.hpp"
#include "app/events.hpp"
#include "app/messages.hpp"
#include "app/show.hpp"
#include "app/threads.hpp"
#include "app/tray_ready.hpp"

namespace quarn::app {

std::atomic<bool> EXIT_ALLOWED{false};

void on_run_event(shell::AppHandle& app, shell::RunEvent& event) {
  if (event.kind != shell::RunEvent::Kind::exit_requested) return;
  if (EXIT_ALLOWED.load(std::memory_order_acquire)) {
    // An exit that passes lets the agent go, also one that comes between a confirmation setting
    // the flag and closing the pipe (closing twice is harmless).
    if (auto agent = app.state().get<agent::AgentProcess>()) agent->close_parent_pipe();
    return;
  }
  event.hold();
  // Held even when no worker could take the confirmation: the exit is never let through unasked.
  (void)run_action(app, true, confirm_exit);
}

void confirm_exit(shell::AppHandle& app) {
  auto outcome = agent::request(false);
  if (outcome && agent::is_paused(*outcome)) {
    // In this order: the flag is visible to the run-event handler before the exit request
    // below reaches it, and the agent is let go only once the exit is certain.
    EXIT_ALLOWED.store(true, std::memory_order_release);
    if (auto agent = app.state().get<agent::AgentProcess>()) agent->close_parent_pipe();
    app.request_exit(0);
    return;
  }
  // The exchange's own failure message is not shown here: the refusal is what the user needs.
  (void)app.emit(error_event, std::string(messages::exit_not_confirmed));
  show(app);
}

void on_window_event(shell::AppHandle& app, shell::Window& window, shell::WindowEvent& event) {
  if (event.kind == shell::WindowEvent::Kind::shown) {
    // Brought forward by the shell (a later launch): no longer put away, so a tray host that
    // leaves later has nothing to bring back.
    if (auto tray = app.state().get<TrayReady>()) tray->window_hidden.store(false);
    return;
  }
  if (event.kind != shell::WindowEvent::Kind::close_requested) return;
  event.refuse_close();
  auto tray = app.state().get<TrayReady>();
  if (!tray || !tray->shown.load()) return;
  // Noted before the request, so a host lost at any later moment finds it.
  tray->window_hidden.store(true);
  (void)window.hide();
}

void on_tray_presence(shell::AppHandle& app, bool shown) {
  auto tray = app.state().get<TrayReady>();
  if (!tray) return;
  tray->shown.store(shown);
  // With no icon left, a window put away by the close policy would be out of reach.
  if (!shown && tray->window_hidden.load()) show(app);
}

}  // namespace quarn::app
