#pragma once
// Starting the agent's runtime as a child: its argument list, its environment, the agent folder
// as working folder, the parent pipe as standard input, the null device as output, and no other
// descriptor of ours.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/child_handle.hpp"
#include "base/result.hpp"

namespace quarn::agent {

struct SpawnPlan {
  std::filesystem::path program;
  std::vector<std::string> arguments;  // after the program name
  std::filesystem::path working_folder;
  std::vector<std::string> environment;  // NAME=value entries
};

// `inherited` (NAME=value entries) with every NAME=... entry replaced by one NAME=value.
[[nodiscard]] std::vector<std::string> environment_with(std::span<const char* const> inherited,
                                                        std::string_view name,
                                                        std::string_view value);

// Keeps a copy of this process's environment as it is now. Called once, first thing in main,
// before anything of ours changes the environment or starts a thread: the shell later sets and
// removes web engine switches for its own process, and the agent must inherit what the app was
// started with, not those.
void keep_start_environment();

// What the agent inherits, as NAME=value entries in their order: the environment kept by
// keep_start_environment, or this process's environment as it is now when none was kept.
[[nodiscard]] std::span<const char* const> inherited_environment();

// Starts the child. On failure the system error is dropped and nothing is left behind.
[[nodiscard]] Result<ChildHandle> spawn_with_parent_pipe(const SpawnPlan& plan);

}  // namespace quarn::agent
