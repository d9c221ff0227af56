#pragma once
// Ending the process on a failure it cannot go on from: one line on standard error, exit status
// fatal_exit_status (base/exit_status.hpp). Used at start-up and when a thread cannot be started.
#include <string_view>

namespace quarn::app {

// Writes "<text>: <detail>" as one line (line breaks in `detail` become spaces) and ends the
// process at once with fatal_exit_status, without unwinding: other threads may still hold the
// application.
[[noreturn]] void fatal(std::string_view text, std::string_view detail);

}  // namespace quarn::app
