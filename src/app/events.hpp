#pragma once
// The events the native side sends to the page, and the label of the window it lives in.
#include <string_view>

namespace quarn::app {

// Payload: a status record, whole and unchanged.
inline constexpr std::string_view status_event = "quarn-status";
// Payload: a failure message as a JSON string.
inline constexpr std::string_view error_event = "quarn-error";

inline constexpr std::string_view control_window = "main";

}  // namespace quarn::app
