#pragma once
// Runs a piece of test code in a forked child that has dropped root to the unprivileged user
// "nobody" (uid/gid 65534), so permission bits apply to it as they would to a normal user.
// When the test does not run as root, the body runs in-process instead.

#include <functional>
#include <optional>
#include <string>

namespace quarn::test {

// The string the body returned, or nothing if the child failed to drop privileges or crashed.
[[nodiscard]] std::optional<std::string> run_unprivileged(const std::function<std::string()>& body);

}  // namespace quarn::test
