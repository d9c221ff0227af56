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

}  // namespace quarn::test
