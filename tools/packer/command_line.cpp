/*
 * Maps each option of the chosen command to the CommandLine field it fills, then walks the
 * arguments in pairs of name and value. The command must come first, because it decides which
 * options exist.
 */
#include "packer/command_line.hpp"

#include <map>

#include "packer/messages.hpp"

namespace quarn::packer {

std::expected<CommandLine, std::string> parse_command_line(std::span<const std::string_view> args) {
  if (args.empty()) return std::unexpected(std::string(messages::no_command));
  CommandLine line;
  std::map<std::string_view, std::filesystem::path*> options{{"--config", &line.config_dir},
                                                             {"--ui", &line.ui_dir}};
  if (args[0] == "context") {
    line.command = Command::context;
    options.emplace("--permissions", &line.permissions_file);
    options.emplace("--out", &line.out_file);
  } else if (args[0] == "csp") {
    line.command = Command::csp;
  } else {
    return std::unexpected(messages::unknown_command(args[0]));
  }
  std::map<std::string_view, bool> given;
  for (std::size_t i = 1; i < args.size(); i += 2) {
    auto option = options.find(args[i]);
    if (option == options.end()) {
      return std::unexpected(messages::unknown_option(args[i]));
    }
    if (given[args[i]]) return std::unexpected(messages::option_twice(args[i]));
    // The next argument is taken as the value whatever it looks like, so "--config --ui" sets the
    // folder to "--ui".
    if (i + 1 >= args.size() || args[i + 1].empty()) {
      return std::unexpected(messages::option_needs_value(args[i]));
    }
    given[args[i]] = true;
    *option->second = std::filesystem::path(args[i + 1]);
  }
  // The map is sorted, so with several options missing the first by name is reported, such as
  // "--config" before "--ui".
  for (const auto& [name, unused] : options) {
    if (!given[name]) return std::unexpected(messages::option_missing(name));
  }
  return line;
}

}  // namespace quarn::packer
