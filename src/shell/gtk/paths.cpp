/*
 * Reads the kernel's link to the running binary and steps two folders up from it, so
 * /opt/q/bin/app gives /opt/q/lib/quarn-control.
 */
#include "shell/gtk/paths.hpp"

#include <system_error>

namespace quarn::shell::gtk {

std::optional<std::filesystem::path> executable_path() {
  std::error_code error;
  auto path = std::filesystem::canonical("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

std::filesystem::path resource_dir_for(const std::filesystem::path& executable) {
  return executable.parent_path().parent_path() / "lib" / "quarn-control";
}

}  // namespace quarn::shell::gtk
