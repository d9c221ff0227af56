/*
 * Turns the arguments after the program name into an option or a command by exact, case-sensitive
 * match, and a command into the optional flag that the exchange with the agent takes.
 */
#include "quarnctl/command.hpp"

namespace quarn::quarnctl {

std::optional<Command> parse_command(std::span<const char* const> arguments) {
  // Tested before the first element is read, since an empty span has none.
  if (arguments.size() != 1) return std::nullopt;
  const std::string_view word = arguments[0];
  if (word == "status") return Command::status;
  if (word == "pause") return Command::pause;
  if (word == "allow") return Command::allow;
  return std::nullopt;
}

std::optional<Option> parse_option(std::span<const char* const> arguments) {
  if (arguments.size() != 1) return std::nullopt;
  const std::string_view word = arguments[0];
  if (word == "--help") return Option::help;
  if (word == "--version") return Option::version;
  return std::nullopt;
}

std::optional<bool> access_flag(Command command) {
  switch (command) {
    case Command::status:
      return std::nullopt;
    case Command::pause:
      return false;
    case Command::allow:
      return true;
  }
  // Reached only by a value outside the enumerators, as each case above returns.
  return std::nullopt;
}

}  // namespace quarn::quarnctl
