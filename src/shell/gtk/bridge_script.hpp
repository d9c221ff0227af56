#pragma once
// The page side of the bridge: the user script injected at document start into the top frame,
// which defines the one frozen global `window.quarnBridge` ({invoke, listen}), and the function
// the shell calls to deliver an event to it.
#include <memory>
#include <string_view>

#include <glib.h>

#include "shell/json.hpp"

namespace quarn::shell::gtk {

// The script message channel the bridge posts calls to (window.webkit.messageHandlers.<name>).
inline constexpr const char* bridge_channel = "quarnBridge";

[[nodiscard]] const char* bridge_script();

// The body of the function that hands one event to the bridge's dispatcher. The same text for
// every event, so the engine compiles it once and keeps it; the event comes as its arguments.
[[nodiscard]] const char* event_dispatch_body();

// The arguments of one delivery (a{sv}): `event` and `payload`, the name and the payload as
// ASCII-only JSON text. Immutable: built once on any thread, shared by every page it goes to.
using EventArguments = std::shared_ptr<GVariant>;
[[nodiscard]] EventArguments event_arguments(std::string_view event, const Json& payload);

}  // namespace quarn::shell::gtk
