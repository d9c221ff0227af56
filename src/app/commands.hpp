#pragma once
// The page's three commands. The dispatcher runs on the main thread and never blocks: a command
// hands its one exchange with the agent to the blocking pool, which gives every job a worker at
// once (no call waits for another's exchange), and completes the page call from the job's
// continuation, so no thread waits for the agent except the pool's worker.
#include <string_view>

#include "shell/app_handle.hpp"
#include "shell/invocation.hpp"

namespace quarn::app {

namespace command {
inline constexpr std::string_view get_status = "get_status";
inline constexpr std::string_view set_access = "set_access";
inline constexpr std::string_view pause_and_quit = "pause_and_quit";
}  // namespace command

// True when `call.name` is one of the three commands (exact bytes); the shell answers any other
// name with "Command <name> not found". A `set_access` call whose `enabled` is missing or not a
// boolean is refused with the bridge's message, and no exchange is made.
[[nodiscard]] bool dispatch(shell::AppHandle& app, shell::Invocation& call);

// The command bodies; each returns as soon as its exchange is handed to the pool.
void get_status(shell::AppHandle& app, const shell::Reply& reply);
void set_access(shell::AppHandle& app, bool enabled, const shell::Reply& reply);
void pause_and_quit(shell::AppHandle& app, const shell::Reply& reply);

}  // namespace quarn::app
