/*
 * Tests whether the engine's sandbox can work by checking that both helpers are executable, then
 * making one trial run of bubblewrap.
 */
#include "shell/gtk/engine_sandbox.hpp"

#include <glib.h>
#include <unistd.h>

#include "shell/gtk/glib_ptr.hpp"
#include "shell/gtk/messages.hpp"

namespace quarn::shell::gtk {

Result<void> engine_sandbox_works(const SandboxTools& tools) {
  for (const std::string* tool : {&tools.bubblewrap, &tools.bus_proxy}) {
    if (::access(tool->c_str(), X_OK) != 0) return fail(messages::sandbox_tool_missing(*tool));
  }
  // The namespaces the engine asks for (user, pid, network, ipc, uts, cgroup), around a
  // program that does nothing.
  const char* argv[] = {tools.bubblewrap.c_str(),
                        "--unshare-all",
                        "--die-with-parent",
                        "--ro-bind",
                        "/",
                        "/",
                        "true",
                        nullptr};
  ErrorSlot error;
  int status = 0;
  // No path search is asked for, so the tool runs from exactly the path checked above.
  const gboolean ran = g_spawn_sync(
      nullptr, const_cast<char**>(argv), nullptr,
      static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
      nullptr, nullptr, nullptr, &status, error.out());
  // Starting is not enough: when bubblewrap is refused its namespaces it starts, then exits with a
  // nonzero status, so ran is true and the second test fails.
  if (!ran || !g_spawn_check_wait_status(status, nullptr)) {
    return fail(messages::sandbox_refused);
  }
  return {};
}

}  // namespace quarn::shell::gtk
