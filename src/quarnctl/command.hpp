#pragma once
// The three commands of quarnctl and the exchange each one makes.

#include <optional>
#include <span>
#include <string_view>

namespace quarn::quarnctl {

enum class Command { status, pause, allow };
enum class Option { help, version };

// Exactly one argument naming a command; anything else is not a command line of ours.
[[nodiscard]] std::optional<Command> parse_command(std::span<const char* const> arguments);

// Exactly one argument, `--help` or `--version`: answered without talking to the agent.
[[nodiscard]] std::optional<Option> parse_option(std::span<const char* const> arguments);

// The access flag for `request`: none for status, false to pause, true to allow.
[[nodiscard]] std::optional<bool> access_flag(Command command);

}  // namespace quarn::quarnctl
