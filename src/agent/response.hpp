#pragma once
// Turning the bytes received from the agent into its status record, and the check that the
// record does not carry the token on. Both are pure: no socket, file or process is touched.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/result.hpp"

namespace quarn::agent {

using Json = nlohmann::json;

// Largest response accepted, head and body together.
inline constexpr std::size_t response_size_limit = 65536;
// Deepest nesting of arrays and objects accepted in a status record. A record is a flat object;
// a body nested thousands deep (which 64 KiB allows) would overflow the stack of whatever later
// copies, compares or serialises the record, so such a body is refused as invalid status.
inline constexpr std::size_t record_nesting_limit = 128;

// From the bytes received (at most response_size_limit + 1 of them) to the status record:
// size, UTF-8, head and body, the 200 status line, the JSON body, the node identity.
[[nodiscard]] Result<Json> process_response(std::string_view received, std::string_view node_id);

// True when the serialised record contains `token` in any ASCII letter case. The record goes on
// to the page and the tray; the token must never go with it, whatever the agent put into it.
// Only ASCII letters are folded, whatever locale the process runs in.
[[nodiscard]] bool carries_token(const Json& record, std::string_view token);

}  // namespace quarn::agent
