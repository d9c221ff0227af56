#pragma once
// The exit status of a process that ends on a failure it cannot go on from: a start-up that
// failed, a thread that could not be started. Anything that starts the app may test for it.

namespace quarn {

inline constexpr int fatal_exit_status = 101;

}  // namespace quarn
