/*
 * Polls the agent on a detached thread and fans each answer out to the page, the tray's status
 * line and an optional observer, until an event can no longer be delivered.
 */
#include "app/monitor.hpp"

#include <thread>

#include "agent/status_record.hpp"
#include "app/events.hpp"
#include "app/messages.hpp"
#include "app/threads.hpp"

namespace quarn::app {

std::string status_line(const Result<agent::Json>& outcome) {
  if (!outcome) return std::string(messages::status_unverified);
  return std::string(messages::status_prefix) + agent::phase_text(*outcome);
}

bool monitor_cycle(shell::AppHandle& app, shell::MenuItem& status_item,
                   const MonitorObserver& observer) {
  auto outcome = agent::request(std::nullopt);
  auto emitted =
      outcome ? app.emit(status_event, *outcome) : app.emit(error_event, outcome.error());
  // Set even when the text is unchanged; no state is kept between cycles.
  (void)status_item.set_text(status_line(outcome));
  if (observer) observer(outcome);
  // Only delivery counts: a failed query whose error event went out still returns true, so polling
  // goes on.
  return emitted.has_value();
}

void start_monitor(shell::AppHandle& app, std::shared_ptr<shell::MenuItem> status_item,
                   MonitorObserver observer) {
  // The closure owns its handles, since the thread outlives this call.
  auto cycles = [app = app.share(), status_item = std::move(status_item),
                 observer = std::move(observer)] {
    while (monitor_cycle(*app, *status_item, observer)) std::this_thread::sleep_for(monitor_sleep);
  };
  start_detached("quarn-monitor", std::move(cycles));
}

}  // namespace quarn::app
