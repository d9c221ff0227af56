#pragma once
// Admission of page calls, shared by every backend. The shell's built-in calls are named
// "<module>:<call>" and admitted only when the window's permitted-call table lists them; the
// application's own commands (names without ':') are admitted for any window that has a
// permitted-call table. Everything else is refused before the dispatcher sees it.
#include <expected>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "shell/context.hpp"
#include "shell/json.hpp"

namespace quarn::shell {

enum class CallKind { builtin, application };

[[nodiscard]] Result<CallKind> admit_call(const Context& context, std::string_view window_label,
                                          std::string_view name);

// Reads a required boolean argument of an application command; the refusal is the bridge's.
[[nodiscard]] Result<bool> bool_argument(const Json& args, std::string_view command,
                                         std::string_view key);

}  // namespace quarn::shell
