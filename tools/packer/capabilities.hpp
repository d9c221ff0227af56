#pragma once
// Capabilities (config/capabilities/*.json) and the shell's permission sets, resolved at
// packaging time into the permitted-call table: for each window label, the names of the shell's
// built-in calls that the page in that window may make. Nothing of this is read at run time.
#include <expected>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quarn::packer {

struct Capability {
  std::string identifier;
  std::string file;  // where it was defined, for failure texts
  std::vector<std::string> windows;
  std::vector<std::string> permissions;  // names of permission sets, e.g. "event:default"
};

using Capabilities = std::map<std::string, Capability>;                  // by identifier
using PermissionSets = std::map<std::string, std::vector<std::string>>;  // set -> call names
using PermittedCalls = std::map<std::string, std::set<std::string>>;     // label -> calls

// Every *.json file directly in `folder`; a missing folder holds no capability.
[[nodiscard]] std::expected<Capabilities, std::string> read_capabilities(
    const std::filesystem::path& folder);

// The shell's permission sets: {"description": ..., "sets": {"module:default": ["module:call"]}}.
[[nodiscard]] std::expected<PermissionSets, std::string> read_permission_sets(
    const std::filesystem::path& file);

// The union, per window, of the calls that the enabled capabilities grant. Every enabled
// capability, every permission set it names and every window it names must exist.
[[nodiscard]] std::expected<PermittedCalls, std::string> resolve_capabilities(
    const std::vector<std::string>& enabled, const Capabilities& capabilities,
    const PermissionSets& sets, const std::set<std::string>& window_labels,
    const std::filesystem::path& folder);

}  // namespace quarn::packer
