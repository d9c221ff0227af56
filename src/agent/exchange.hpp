#pragma once
// The one loopback exchange through which every talk with the agent passes.
//
// request() blocks its caller for the whole exchange (at most 2 s to connect, 3 s per wait to
// send, 3 s per wait for data, 25 s when allowing access), so it must never run on the GTK main
// thread. It keeps no state: each call loads the descriptor anew and opens its own connection,
// so any number of calls may run at once on different threads. Nothing is retried.

#include <chrono>
#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::agent {

using Json = nlohmann::json;
// The agent's status record, or the one failure message the exchange was reduced to.
using StatusResult = std::expected<Json, std::string>;

// Largest response accepted, head and body together.
inline constexpr std::size_t response_size_limit = 65536;
// Deepest nesting of arrays and objects accepted in a status record. A record is a flat object;
// a body nested thousands deep (which 64 KiB allows) would overflow the stack of whatever later
// copies, compares or serialises the record, so such a body is refused as invalid status.
inline constexpr std::size_t record_nesting_limit = 128;
inline constexpr std::chrono::milliseconds connect_timeout{2000};
inline constexpr std::chrono::milliseconds send_timeout{3000};

// Each wait for data: longer when allowing access, which the agent may take a while to set up.
[[nodiscard]] constexpr std::chrono::milliseconds receive_timeout(std::optional<bool> access) {
  return access.value_or(false) ? std::chrono::milliseconds{25000}
                                : std::chrono::milliseconds{3000};
}

// No flag: the status query. false: pause access. true: allow access.
[[nodiscard]] StatusResult request(std::optional<bool> access);

// From the bytes received (at most response_size_limit + 1 of them) to the status record:
// size, UTF-8, head and body, the 200 status line, the JSON body, the node identity.
[[nodiscard]] StatusResult process_response(std::string_view received, std::string_view node_id);

}  // namespace quarn::agent
