#pragma once
// The one loopback exchange through which every talk with the agent passes.
//
// request() blocks its caller for the whole exchange (at most 2 s to connect, 3 s per wait to
// send, 3 s per wait for data, 25 s when allowing access), so it must never run on the GTK main
// thread. It keeps no state: each call loads the descriptor anew and opens its own connection,
// so any number of calls may run at once on different threads. Nothing is retried.

#include <chrono>
#include <optional>

#include "agent/response.hpp"
#include "base/result.hpp"

namespace quarn::agent {

inline constexpr std::chrono::milliseconds connect_timeout{2000};
inline constexpr std::chrono::milliseconds send_timeout{3000};

// Each wait for data: longer when allowing access, which the agent may take a while to set up.
[[nodiscard]] constexpr std::chrono::milliseconds receive_timeout(std::optional<bool> access) {
  return access.value_or(false) ? std::chrono::milliseconds{25000}
                                : std::chrono::milliseconds{3000};
}

// No flag: the status query. false: pause access. true: allow access. The status record, or
// the one failure message the exchange was reduced to.
[[nodiscard]] Result<Json> request(std::optional<bool> access);

}  // namespace quarn::agent
