#pragma once
// The setup step, run once by the shell on the main thread when the event loop is ready: start
// the action workers, make sure the agent runs, register AgentProcess, build the tray, register
// the tray-ready flag, start the status monitor. Blocks the main thread for as long as the agent
// probe takes, and for nothing else: whether a tray host shows the icon is learnt later, on the
// main loop.
#include <string>

#include "base/result.hpp"
#include "shell/app_handle.hpp"

namespace quarn::app {

// Fails with the launch's failure message, or the shell's error when a menu item or the menu
// cannot be created. A tray icon that cannot be created is not a failure.
[[nodiscard]] Result<void> setup(shell::AppHandle& app);

}  // namespace quarn::app
