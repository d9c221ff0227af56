#pragma once
// Waiting on a condition with a deadline, and the process's thread count as the kernel sees it.

#include <chrono>
#include <cstddef>
#include <functional>

namespace quarn::test {

// Checks `done` every few milliseconds until it holds (true) or `limit` has passed (false).
[[nodiscard]] bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Threads of this process now: the entries of /proc/self/task.
[[nodiscard]] std::size_t thread_count();

}  // namespace quarn::test
