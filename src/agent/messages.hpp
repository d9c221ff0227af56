#pragma once
// Every failure text of the local control client and the packaged agent launch. These are the
// only words a caller ever learns about a failure: no path, port, token or agent text is added.

#include <string_view>

namespace quarn::agent::messages {

// Finding and reading the descriptor.
inline constexpr std::string_view home_unavailable = "Home directory unavailable";
inline constexpr std::string_view agent_not_running = "Quarn agent is not running";
inline constexpr std::string_view invalid_descriptor = "Invalid local agent descriptor";
inline constexpr std::string_view cannot_read_descriptor = "Cannot read local agent descriptor";
inline constexpr std::string_view invalid_credential = "Invalid local agent credential";

// The loopback exchange, in the order of its steps.
inline constexpr std::string_view cannot_verify = "Cannot verify local agent status";
inline constexpr std::string_view local_io_unavailable = "Local IO unavailable";
inline constexpr std::string_view request_failed = "Local control request failed";
inline constexpr std::string_view response_unavailable = "Local control response unavailable";
inline constexpr std::string_view response_too_large = "Local control response too large";
inline constexpr std::string_view invalid_response = "Invalid local control response";
inline constexpr std::string_view agent_refused = "Local agent refused the request";
inline constexpr std::string_view invalid_status = "Invalid local agent status";
inline constexpr std::string_view identity_mismatch = "Local agent identity mismatch";

// Starting the packaged agent.
inline constexpr std::string_view resources_unavailable = "Application resources unavailable";
inline constexpr std::string_view packaged_agent_missing = "The packaged Quarn agent is missing";
inline constexpr std::string_view launch_failed = "Could not launch the packaged Quarn agent";

}  // namespace quarn::agent::messages
