#pragma once
// Making sure an agent runs: probe for one that already answers, else start the packaged one
// from the resource folder:
//
//   <resources>/agent/node <resources>/agent/dist/cli.js serve --connect --parent-pipe
//
// with <resources>/agent as working folder, this process's environment as it was at start
// (keep_start_environment) with QUARN_SERVICE_ORIGIN set to the built-in origin, the parent
// pipe as standard input and the null device as output. Runs once, at start-up, on the thread of
// the setup step; the probe blocks it for at most the status query's limits. Never waits for the
// started agent.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agent/agent_process.hpp"
#include "agent/child_handle.hpp"
#include "base/result.hpp"

namespace quarn::agent {

// The maker's service origin, fixed at build time; never read from the environment.
[[nodiscard]] std::string_view built_in_service_origin();

struct PackagedAgentLayout {
  std::filesystem::path folder;   // <resources>/agent, the agent's working folder
  std::filesystem::path runtime;  // <resources>/agent/node
  std::filesystem::path entry;    // <resources>/agent/dist/cli.js
};

[[nodiscard]] PackagedAgentLayout packaged_agent_layout(
    const std::filesystem::path& resource_folder);

// A started child; no child when an agent already answered the probe; or the failure message.
// `resource_folder` is empty when the shell could not give one.
[[nodiscard]] Result<std::optional<ChildHandle>> launch_packaged_agent(
    const std::optional<std::filesystem::path>& resource_folder);

}  // namespace quarn::agent
