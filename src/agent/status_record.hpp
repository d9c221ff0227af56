#pragma once
// Reading the agent's status record. The record itself is passed on whole and unchanged; the
// control app only ever reads its `phase`.

#include <string>

#include "agent/response.hpp"

namespace quarn::agent {

// Access counts as confirmed off only when `phase` is exactly the JSON string "paused".
[[nodiscard]] bool is_paused(const Json& record);

// The `phase` text as sent, or "unknown" when `phase` is missing or not a string.
[[nodiscard]] std::string phase_text(const Json& record);

}  // namespace quarn::agent
