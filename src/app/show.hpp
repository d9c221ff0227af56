#pragma once
// Bringing the control window forward. Any thread; from a thread other than the main thread it
// returns before the window has changed. No result: failures are dropped.
#include "shell/app_handle.hpp"

namespace quarn::app {

void show(shell::AppHandle& app);

}  // namespace quarn::app
