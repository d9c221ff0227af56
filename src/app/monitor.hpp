#pragma once
// The status monitor: a thread that, from the setup step until the application ends, asks the
// agent for its status, passes the answer or failure to the page as an event, writes the phase
// into the tray's status line, and sleeps 2 s. It is the only writer of the status line.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "agent/exchange.hpp"
#include "shell/app_handle.hpp"
#include "shell/tray.hpp"

namespace quarn::app {

inline constexpr std::chrono::seconds monitor_sleep{2};

// "Access: unverified" for a failure, else "Access: " and the phase text ("unknown" when the
// record has no string phase).
[[nodiscard]] std::string status_line(const Result<agent::Json>& outcome);

// Sees each cycle's answer after the cycle has reported it, on the monitor's thread. It must
// return at once: the monitor's pace is the monitor's own.
using MonitorObserver = std::function<void(const Result<agent::Json>& outcome)>;

// One cycle without the sleep: the status query, one event, the status line set (waiting for the
// main thread to have set it), then the observer, if any. Failures to set the text are ignored;
// false when the event could not be handed over: the application no longer runs.
bool monitor_cycle(shell::AppHandle& app, shell::MenuItem& status_item,
                   const MonitorObserver& observer = {});

// Starts the monitor on a new thread named "quarn-monitor" (so it can be told apart in a
// process listing) that is never joined. It holds a shared handle of the application and ends
// after the first cycle that finds the application ended.
void start_monitor(shell::AppHandle& app, std::shared_ptr<shell::MenuItem> status_item,
                   MonitorObserver observer = {});

}  // namespace quarn::app
