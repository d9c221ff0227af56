#pragma once
// Starting the app's own detached threads (the status monitor, menu actions, exit
// confirmations). None is ever joined; each may hold the application handle, which lives until
// the process ends. A thread that cannot be started ends the process: "failed to spawn thread:
// <os error>" on standard error, exit status 101.
#include <functional>
#include <string>

namespace quarn::app {

// `name` (at most 15 bytes) is what the thread is called in process listings and profiles.
void start_detached(std::string name, std::function<void()> body);

}  // namespace quarn::app
