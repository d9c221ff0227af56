#include "agent/launch.hpp"

#include <sys/stat.h>

#include "agent/agent_spawn.hpp"
#include "agent/exchange.hpp"
#include "agent/messages.hpp"
#include "agent/service_origin.hpp"

namespace quarn::agent {

namespace {

// Exists and, links followed, is a regular file.
bool names_regular_file(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

std::string_view built_in_service_origin() { return generated::service_origin; }

PackagedAgentLayout packaged_agent_layout(const std::filesystem::path& resource_folder) {
  // Absolute, because the child changes into the agent folder before its program is looked up.
  std::error_code ignored;
  std::filesystem::path base = std::filesystem::absolute(resource_folder, ignored);
  if (base.empty()) base = resource_folder;
  const std::filesystem::path folder = base / "agent";
  return {folder, folder / "node", folder / "dist" / "cli.js"};
}

Result<std::optional<ChildHandle>> launch_packaged_agent(
    const std::optional<std::filesystem::path>& resource_folder) {
  // An agent that answers and names the descriptor's node is left alone. Any failure of the
  // probe, whatever its message, lets the launch go ahead.
  if (request(std::nullopt)) return std::optional<ChildHandle>{};

  if (!resource_folder) return fail(messages::resources_unavailable);
  const PackagedAgentLayout layout = packaged_agent_layout(*resource_folder);
  if (!names_regular_file(layout.runtime) || !names_regular_file(layout.entry)) {
    return fail(messages::packaged_agent_missing);
  }

  const SpawnPlan plan{
      .program = layout.runtime,
      .arguments = {layout.entry.string(), "serve", "--connect", "--parent-pipe"},
      .working_folder = layout.folder,
      .environment = environment_with(inherited_environment(), "QUARN_SERVICE_ORIGIN",
                                      built_in_service_origin()),
  };
  auto child = spawn_with_parent_pipe(plan);
  if (!child) return std::unexpected(std::move(child.error()));
  return std::optional<ChildHandle>(std::move(*child));
}

}  // namespace quarn::agent
