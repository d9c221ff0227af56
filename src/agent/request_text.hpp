#pragma once
// The exact bytes sent to the agent: nothing more, nothing less.

#include <optional>
#include <string>

#include "agent/descriptor.hpp"

namespace quarn::agent {

// The compact access change body: {"enabled":true} (16 bytes) or {"enabled":false} (17 bytes).
[[nodiscard]] std::string access_body(bool enabled);

// The status query (no flag) or the access change, with the descriptor's port and token.
[[nodiscard]] std::string request_text(const Descriptor& descriptor, std::optional<bool> access);

}  // namespace quarn::agent
