#pragma once
// Acting as another local user in tests: the unprivileged user "nobody" (uid/gid 65534), which
// only a root process may become.
//
// The owner checks (descriptor, listener, packaged agent) are shown only by tests that act as
// another user, so they need root. Without it such a test skips with a reason that starts with
// `root_only_reason`; the test command names every such skip in its summary. Under CI (CI set)
// the skip is a failure instead: a run that guards none of the owner checks must not pass.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace quarn::test {

inline constexpr uid_t another_user = 65534;
inline constexpr const char* root_only_reason = "needs root";

// Whether this process may act as another user (it runs as root).
[[nodiscard]] bool another_user_available();
// Whether the tests run under continuous integration (CI is set and not empty).
[[nodiscard]] bool under_ci();

// Runs a piece of test code in a forked child that has dropped root to "nobody", so permission
// bits apply to it as they would to a normal user. When the test does not run as root, the body
// runs in-process instead: only for bodies whose outcome is the same for the file's owner.
// The string the body returned, or nothing if the child failed to drop privileges or crashed.
[[nodiscard]] std::optional<std::string> run_unprivileged(const std::function<std::string()>& body);

}  // namespace quarn::test

// In a test body or SetUp: skips (or under CI fails) the test unless it can act as another user.
#define QUARN_NEEDS_ANOTHER_USER()                                                              \
  do {                                                                                          \
    if (!::quarn::test::another_user_available()) {                                             \
      if (::quarn::test::under_ci()) {                                                          \
        FAIL() << ::quarn::test::root_only_reason << " (CI is set: a root-only test must run)"; \
      }                                                                                         \
      GTEST_SKIP() << ::quarn::test::root_only_reason << ": acts as another user";              \
    }                                                                                           \
  } while (false)
