#pragma once
// The agent's local socket: a Unix stream socket in the Quarn folder that the descriptor names
// beside its port. Another user can bind every loopback port there is, but cannot reach into the
// person's 0700 Quarn folder, so this way to the agent cannot be taken away.
//
// The socket is used only when it is what it should be: a plain name in the Quarn folder (no
// folder part, not "." or ".."), a socket and not a link, owned by the user we run as, and,
// once connected, held open by a process of that user (SO_PEERCRED), all before any byte goes
// out. Anything else, a refused or timed-out connect included, is "Cannot verify local agent
// status": there is no second try on the port, which another user may hold.

#include <chrono>
#include <filesystem>
#include <string_view>

#include "agent/connection.hpp"
#include "base/result.hpp"

namespace quarn::agent {

// Whether `name` names an entry of the folder itself.
[[nodiscard]] bool is_socket_name(std::string_view name);

// Connects to the socket `name` in `folder`, giving up after `timeout`.
[[nodiscard]] Result<Connection> open_local_socket(const std::filesystem::path& folder,
                                                   std::string_view name,
                                                   std::chrono::milliseconds timeout);

}  // namespace quarn::agent
