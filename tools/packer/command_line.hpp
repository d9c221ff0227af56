#pragma once
// The packer's command line:
//   quarn-packer context --config DIR --ui DIR --permissions FILE --out FILE.cpp
//   quarn-packer csp --config DIR --ui DIR
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace quarn::packer {

enum class Command { context, csp };

struct CommandLine {
  Command command = Command::context;
  std::filesystem::path config_dir;
  std::filesystem::path ui_dir;
  std::filesystem::path permissions_file;  // context only
  std::filesystem::path out_file;          // context only
};

// `args` without the program name. Every option of the command is required, once.
[[nodiscard]] std::expected<CommandLine, std::string> parse_command_line(
    std::span<const std::string_view> args);

}  // namespace quarn::packer
