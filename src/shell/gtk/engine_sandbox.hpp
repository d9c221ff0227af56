#pragma once
// Whether the web engine's processes can run in their sandbox here. The engine sandboxes its
// web process with bubblewrap (namespaces of its own, a seccomp filter, only the files it needs)
// and reaches the session and accessibility buses through xdg-dbus-proxy. Where the machine
// allows no new namespaces (no unprivileged user namespaces), bubblewrap fails, and a web
// process that cannot start shows no page at all; so the sandbox is asked for only where a
// bubblewrap run with the same namespaces works.
#include <string>

#include "base/result.hpp"

namespace quarn::shell::gtk {

// Where the engine looks for its helpers (the paths it was built with on Debian).
struct SandboxTools {
  std::string bubblewrap = "/usr/bin/bwrap";
  std::string bus_proxy = "/usr/bin/xdg-dbus-proxy";
};

// Runs `tools.bubblewrap` once with every namespace unshared; fails with the reason when a
// helper is missing or that run does not succeed. Blocks for the run (a few milliseconds).
[[nodiscard]] Result<void> engine_sandbox_works(const SandboxTools& tools = {});

}  // namespace quarn::shell::gtk
