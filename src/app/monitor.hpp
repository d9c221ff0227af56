#pragma once
// The status monitor: a thread that, from the setup step until the process ends, asks the agent
// for its status, passes the answer or failure to the page as an event, writes the phase into the
// tray's status line, and sleeps 2 s. It is the only writer of the status line.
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
// main thread to have set it), then the observer, if any. Failures to emit or to set the text are
// ignored.
void monitor_cycle(shell::AppHandle& app, shell::MenuItem& status_item,
                   const MonitorObserver& observer = {});

// Starts the monitor on a new thread named "quarn-monitor" (so it can be told apart in a
// process listing) that is never joined.
void start_monitor(shell::AppHandle& app, std::shared_ptr<shell::MenuItem> status_item,
                   MonitorObserver observer = {});

}  // namespace quarn::app
