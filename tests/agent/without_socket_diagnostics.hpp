#pragma once
// A place where the kernel's socket diagnostics cannot be asked: a thread of its own whose every
// attempt to open a netlink socket is refused (EAFNOSUPPORT), as on a kernel built without them
// or in a sandbox that forbids them. The owner look-up made there has only /proc/net/tcp to go
// by, which lists IPv4 sockets alone.

#include <functional>

namespace quarn::test {

// Runs `body` on such a thread and waits for it; false (and `body` not run) when the refusal
// could not be set up.
[[nodiscard]] bool run_without_socket_diagnostics(const std::function<void()>& body);

// The same, and /proc/net/tcp cannot be read either: the thread has a mount namespace of its own
// with an empty folder over /proc, as in a sandbox that hides it. Needs root (a mount); false
// (and `body` not run) without it.
[[nodiscard]] bool run_without_any_owner_table(const std::function<void()>& body);

}  // namespace quarn::test
