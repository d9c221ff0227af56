#pragma once
// Seccomp filters for tests that take something from the process as a sandbox or a full system
// would (netlink sockets, new threads). A filter's body runs only for calls of this machine's
// architecture; any other architecture's calls pass.
#include <linux/filter.h>

#include <initializer_list>

namespace quarn::test {

// The action that makes a call fail with `error`.
[[nodiscard]] unsigned seccomp_fails_with(unsigned error);

enum class FilterScope { this_thread, every_thread };

// Installs the architecture check followed by `body` (which must end every path with a
// SECCOMP_RET_ value); false when this machine's architecture is unknown here or the kernel
// refused the filter.
[[nodiscard]] bool install_seccomp_filter(std::initializer_list<sock_filter> body,
                                          FilterScope scope);

}  // namespace quarn::test
