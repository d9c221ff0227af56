#pragma once
// One TCP connection to 127.0.0.1, with every wait bounded (see Connection). Owned by one
// thread at a time.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>

#include "agent/connection.hpp"
#include "agent/unique_fd.hpp"
#include "base/result.hpp"

namespace quarn::agent {

class LoopbackConnection : public Connection {
 public:
  // Connects to 127.0.0.1:port, giving up after `timeout`.
  [[nodiscard]] static Result<LoopbackConnection> open(std::uint16_t port,
                                                       std::chrono::milliseconds timeout);

  // The user who owns the socket at the other end, if it can be told (see peer_owner.hpp).
  [[nodiscard]] std::optional<uid_t> peer_owner() const;

  // The connection alone, for the steps that are the same whichever way the agent was reached.
  [[nodiscard]] Connection release() && { return Connection(std::move(*this)); }

 private:
  LoopbackConnection(UniqueFd fd, std::uint16_t port) : Connection(std::move(fd)), port_(port) {}
  std::uint16_t port_;
};

}  // namespace quarn::agent
