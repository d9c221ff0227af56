#pragma once
// Another local user's socket on a loopback port (or a local socket): a listener in a forked child
// that has dropped root to "nobody" (uid/gid 65534). It answers every complete request with fixed
// bytes and keeps what each connection sent, so a test can show what such a listener would have
// learnt. Needs root; see unprivileged.hpp.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/unprivileged.hpp"

namespace quarn::test {

class ForeignListener {
 public:
  enum class Mode {
    answer,  // accepts, reads the request and answers at once
    greet,   // the same, but first sends one byte, so the client knows it was accepted
    queue,   // leaves connections in its queue until finish()
  };
  static constexpr char greeting = '+';

  // Throws std::system_error when the child cannot be started or does not report its port.
  explicit ForeignListener(std::string answer, Mode mode = Mode::answer);
  // The same on a Unix stream socket at `local_socket`, which this process makes (so the file
  // is ours) and the other user's child listens on (so the kernel names that user as its peer).
  ForeignListener(std::string answer, Mode mode, const std::filesystem::path& local_socket);
  ~ForeignListener();
  ForeignListener(const ForeignListener&) = delete;
  ForeignListener& operator=(const ForeignListener&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }

  // Stops the listener and returns what every connection sent, in the order they were taken in,
  // connections still queued included. Call it once the clients have closed their ends.
  // Nothing when the child failed.
  [[nodiscard]] std::optional<std::vector<std::string>> finish();

 private:
  void start(std::string answer, Mode mode, int bound);
  pid_t pid_ = -1;
  int stop_write_ = -1;
  int report_read_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace quarn::test
