#pragma once
// Where the application finds itself on disk. Any thread.
#include <filesystem>
#include <optional>

namespace quarn::shell::gtk {

// The real path of the running executable (symbolic links resolved), or nothing.
[[nodiscard]] std::optional<std::filesystem::path> executable_path();

// The resource folder of an installed layout: <prefix>/lib/quarn-control beside <prefix>/bin.
[[nodiscard]] std::filesystem::path resource_dir_for(const std::filesystem::path& executable);

}  // namespace quarn::shell::gtk
