#pragma once
// One TCP connection to 127.0.0.1, with every wait bounded. Each operation reduces its failure
// to the exchange's message for that step. Owned by one thread at a time.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agent/unique_fd.hpp"
#include "base/result.hpp"

namespace quarn::agent {

class LoopbackConnection {
 public:
  // Connects to 127.0.0.1:port, giving up after `timeout`.
  [[nodiscard]] static Result<LoopbackConnection> open(std::uint16_t port,
                                                       std::chrono::milliseconds timeout);

  // The user who owns the socket at the other end, if it can be told (see peer_owner.hpp).
  [[nodiscard]] std::optional<uid_t> peer_owner() const;

  // Bounds each later wait for data and each wait to send.
  [[nodiscard]] Result<void> set_timeouts(std::chrono::milliseconds receive,
                                          std::chrono::milliseconds send);

  // Writes all of `bytes`, continuing after partial writes. Never raises SIGPIPE.
  [[nodiscard]] Result<void> send_all(std::string_view bytes);

  // Reads until the peer closes, or until `keep_at_most` bytes have arrived (then stops at once).
  [[nodiscard]] Result<std::string> receive_until_close(std::size_t keep_at_most);

 private:
  LoopbackConnection(UniqueFd fd, std::uint16_t port) : fd_(std::move(fd)), port_(port) {}
  UniqueFd fd_;
  std::uint16_t port_;
};

}  // namespace quarn::agent
