#pragma once
// The agent's local control descriptor, "local-control.json" in the Quarn folder.
//
// A Descriptor belongs to the one exchange that loaded it. Its token is a secret: it only ever
// fills that exchange's Authorization header and is never shown, logged or kept.
// Both functions are stateless and safe to call from any thread at the same time.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quarn::agent {

struct Descriptor {
  std::uint32_t version;
  std::uint16_t port;
  std::string token;
  std::string nodeId;
  // The agent's local socket, by its name in the Quarn folder, when the descriptor carries the
  // key "socket" (agents that offer only the loopback port leave it out). Once named, it is the
  // only way to the agent: a name that is not a plain string, or is given twice, is kept as ""
  // so that it fails as a wrong name does, never falling back to the port.
  std::optional<std::string> socket = std::nullopt;
};

// Largest descriptor file accepted, in bytes.
inline constexpr std::size_t descriptor_size_limit = 8192;

// The Quarn folder: $QUARN_HOME, else $HOME/.quarn. Empty when neither variable is present.
[[nodiscard]] std::optional<std::filesystem::path> quarn_folder();

// Where the descriptor is looked for: the Quarn folder joined with "local-control.json".
[[nodiscard]] std::optional<std::filesystem::path> descriptor_path();

// Finds, reads and checks the descriptor as the environment and file system are right now.
[[nodiscard]] Result<Descriptor> load_descriptor();

// The content checks alone (JSON format, then credential), for bytes read from the file.
[[nodiscard]] Result<Descriptor> parse_descriptor(std::string_view bytes);

// Reads the open descriptor file `fd`, whose status gave `size_from_status` bytes, and checks its
// content. A file that has grown past the limit since its status was read is refused.
[[nodiscard]] Result<Descriptor> read_descriptor(int fd, std::size_t size_from_status);

}  // namespace quarn::agent
