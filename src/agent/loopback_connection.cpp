#include "agent/loopback_connection.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "agent/messages.hpp"
#include "agent/peer_owner.hpp"
#include "agent/socket_time.hpp"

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
  return agent::peer_owner(fd(), TcpEndpoint{INADDR_LOOPBACK, port_});
}

}  // namespace quarn::agent
