#include "agent/loopback_connection.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "agent/messages.hpp"
#include "agent/peer_owner.hpp"

namespace quarn::agent {

namespace {

using Clock = std::chrono::steady_clock;

// Waits for a connect that goes on in the background to finish before `deadline`; EINTR just
// waits again.
bool await_connected(int fd, Clock::time_point deadline) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{fd, POLLOUT, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (ready == 0) return false;
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
  }
}

timeval to_timeval(std::chrono::milliseconds duration) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(duration - seconds);
  return timeval{static_cast<time_t>(seconds.count()), static_cast<suseconds_t>(micros.count())};
}

}  // namespace

Result<LoopbackConnection> LoopbackConnection::open(std::uint16_t port,
                                                    std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return fail(messages::cannot_verify);

  // A blocking connect gives up when the send timeout runs out (with EINPROGRESS), so one
  // option bounds it and the socket never has to be switched between modes.
  const timeval connect_limit = to_timeval(timeout);
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &connect_limit, sizeof connect_limit) != 0) {
    return fail(messages::local_io_unavailable);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // An interrupted connect goes on in the background; anything else is final.
    if (errno != EINTR || !await_connected(fd.get(), deadline)) {
      return fail(messages::cannot_verify);
    }
  }
  return LoopbackConnection(std::move(fd), port);
}

std::optional<uid_t> LoopbackConnection::peer_owner() const {
  return agent::peer_owner(fd_.get(), TcpEndpoint{INADDR_LOOPBACK, port_});
}

Result<void> LoopbackConnection::set_timeouts(std::chrono::milliseconds receive,
                                              std::chrono::milliseconds send) {
  const timeval receive_limit = to_timeval(receive);
  const timeval send_limit = to_timeval(send);
  if (::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &receive_limit, sizeof receive_limit) != 0 ||
      ::setsockopt(fd_.get(), SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit) != 0) {
    return fail(messages::local_io_unavailable);
  }
  return {};
}

Result<void> LoopbackConnection::send_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return fail(messages::request_failed);
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return {};
}

Result<std::string> LoopbackConnection::receive_until_close(std::size_t keep_at_most) {
  // Answers are small: they are read through an uninitialised chunk rather than a zeroed
  // buffer of the largest size allowed.
  std::array<char, 16384> chunk;
  std::string received;
  while (received.size() < keep_at_most) {
    const std::size_t wanted = std::min(chunk.size(), keep_at_most - received.size());
    const ssize_t got = ::recv(fd_.get(), chunk.data(), wanted, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(messages::response_unavailable);  // includes the receive timeout (EAGAIN)
    }
    if (got == 0) break;
    received.append(chunk.data(), static_cast<std::size_t>(got));
  }
  return received;
}

}  // namespace quarn::agent
