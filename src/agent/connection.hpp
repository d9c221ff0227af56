#pragma once
// One stream connection to the agent, whichever way it was reached (loopback TCP or the local
// socket), with every wait bounded. Each operation reduces its failure to the exchange's message
// for that step. Owned by one thread at a time.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "agent/unique_fd.hpp"
#include "base/result.hpp"

namespace quarn::agent {

class Connection {
 public:
  explicit Connection(UniqueFd fd) : fd_(std::move(fd)) {}

  // Bounds each later wait for data and each wait to send.
  [[nodiscard]] Result<void> set_timeouts(std::chrono::milliseconds receive,
                                          std::chrono::milliseconds send);

  // Writes all of `bytes`, continuing after partial writes. Never raises SIGPIPE.
  [[nodiscard]] Result<void> send_all(std::string_view bytes);

  // Reads until the peer closes, or until `keep_at_most` bytes have arrived (then stops at once).
  [[nodiscard]] Result<std::string> receive_until_close(std::size_t keep_at_most);

 protected:
  [[nodiscard]] int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
};

}  // namespace quarn::agent
