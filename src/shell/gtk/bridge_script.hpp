#pragma once
// The page side of the bridge: the user script injected at document start into the top frame,
// which defines the one frozen global `window.quarnBridge` ({invoke, listen}), and the script the
// shell evaluates to deliver an event to it.
#include <string>
#include <string_view>

#include "shell/json.hpp"

namespace quarn::shell::gtk {

// The script message channel the bridge posts calls to (window.webkit.messageHandlers.<name>).
inline constexpr const char* bridge_channel = "quarnBridge";

[[nodiscard]] const char* bridge_script();

// A call of the bridge's event dispatcher. Names and payload are written as ASCII-only JSON.
[[nodiscard]] std::string event_delivery_script(std::string_view event, const Json& payload);

}  // namespace quarn::shell::gtk
