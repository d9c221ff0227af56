#pragma once
// The application's own configuration, app.json: identity, windows, the page's security policy
// and the capabilities it enables.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/context.hpp"

namespace quarn::packer {

struct AppConfig {
  std::string product_name;
  // Kept as written: the application parses it when it builds its context, and a version that is
  // not a semantic version fails there.
  std::string version;
  std::string identifier;
  std::vector<shell::WindowConfig> windows;
  std::string policy;  // the directives, each "name sources", joined by "; "
  std::vector<std::string> capabilities;
};

// Reads `config_dir`/app.json.
[[nodiscard]] std::expected<AppConfig, std::string> read_app_config(
    const std::filesystem::path& config_dir);

}  // namespace quarn::packer
