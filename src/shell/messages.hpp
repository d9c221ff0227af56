/*
 * Builds start-up and refusal texts: the two constants are prefixes ending in a colon and a space
 * for a cause to follow, and the functions return owned strings.
 */
#pragma once
// The shell's own texts: start-up failures and refused page calls.
#include <string>
#include <string_view>

namespace quarn::shell::messages {

inline constexpr std::string_view setup_failed = "Failed to setup app: ";
inline constexpr std::string_view setup_hook_failed = "error encountered during setup hook: ";

inline std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}
inline std::string command_not_allowed(std::string_view name, std::string_view window) {
  return "Command " + std::string(name) + " not allowed on window " + std::string(window);
}
// Takes the command before the key but prints the key first; as both are views, swapped arguments
// would compile.
inline std::string invalid_argument(std::string_view command, std::string_view key,
                                    std::string_view expected) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: expected " + std::string(expected);
}

}  // namespace quarn::shell::messages
