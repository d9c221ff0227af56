/*
 * Accepts connections to a loopback port on a background thread and sorts them by the first line
 * they send. A connection that opens with the mark line raises `marks_`; another raises
 * `connections_`, and its line, if it sent one, goes into `request_lines_` under the mutex.
 * `caught_up` plays the client: it sends the mark and waits for `marks_` to rise. Clients are
 * handled one at a time, so a test calls it before it reads the counts.
 */
#include "support/loopback_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quarn::gui_test {

namespace {
constexpr std::string_view mark_line = "QUARN-TEST-LISTENER-MARK";
}  // namespace

LoopbackListener::LoopbackListener() {
  socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0) throw std::runtime_error("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is still zero here, so bind picks a free one and getsockname writes it back into
  // `address`.
  if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(socket_, 16) != 0 ||
      ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(socket_);
    throw std::runtime_error("cannot listen on loopback");
  }
  port_ = ntohs(address.sin_port);
  // Started last, because the loop needs the listening socket and a throw above must not leave a
  // thread running.
  thread_ = std::thread([this] { accept_loop(); });
}

LoopbackListener::~LoopbackListener() {
  stopping_.store(true);
  // The loop still uses the socket until it sees the flag, so the join comes before the close.
  thread_.join();
  ::close(socket_);
}

void LoopbackListener::accept_loop() {
  while (!stopping_.load()) {
    pollfd entry{socket_, POLLIN, 0};
    if (::poll(&entry, 1, 50) <= 0) continue;
    int client = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) {
      // A connection alone may be a browser's speculative preconnect; a request sends bytes.
      pollfd incoming{client, POLLIN, 0};
      char first[256];
      std::string line;
      if (::poll(&incoming, 1, 1000) > 0) {
        ssize_t got = ::recv(client, first, sizeof first, 0);
        if (got > 0) {
          std::string text(first, static_cast<std::size_t>(got));
          // Without a line end `find` gives npos, and the whole text received is kept.
          line = text.substr(0, text.find("\r\n"));
        }
      }
      ::close(client);
      if (line == mark_line) {
        ++marks_;
        continue;
      }
      ++connections_;
      if (!line.empty()) {
        std::lock_guard lock(mutex_);
        request_lines_.push_back(line);
      }
    }
  }
}

bool LoopbackListener::caught_up(std::chrono::milliseconds limit) {
  // Read before connecting, so the rise caused by this call's own mark cannot be missed.
  const int before = marks_.load();
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port_));
  const std::string line = std::string(mark_line) + "\r\n";
  const bool sent =
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (sent && marks_.load() == before && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::close(fd);
  return sent && marks_.load() > before;
}

std::vector<std::string> LoopbackListener::request_lines() const {
  std::lock_guard lock(mutex_);
  return request_lines_;
}

}  // namespace quarn::gui_test
