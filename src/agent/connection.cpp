/*
 * Moves bytes over a stream socket in loops that resume after partial transfers and interrupted
 * calls. The socket itself holds the time limits, so set_timeouts must run before the transfers it
 * is to bound.
 */
#include "agent/connection.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "agent/messages.hpp"
#include "agent/socket_time.hpp"

namespace quarn::agent {

Result<void> Connection::set_timeouts(std::chrono::milliseconds receive,
                                      std::chrono::milliseconds send) {
  const timeval receive_limit = to_timeval(receive);
  const timeval send_limit = to_timeval(send);
  // A zero timeval would mean waiting without limit.
  if (::setsockopt(fd(), SOL_SOCKET, SO_RCVTIMEO, &receive_limit, sizeof receive_limit) != 0 ||
      ::setsockopt(fd(), SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit) != 0) {
    return fail(messages::local_io_unavailable);
  }
  return {};
}

Result<void> Connection::send_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return fail(messages::request_failed);
    }
    // If 4 of 10 bytes went out, the next round sends the other 6.
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return {};
}

Result<std::string> Connection::receive_until_close(std::size_t keep_at_most) {
  // Answers are small: they are read through an uninitialised chunk rather than a zeroed
  // buffer of the largest size allowed.
  std::array<char, 16384> chunk;
  std::string received;
  while (received.size() < keep_at_most) {
    // Capping each read keeps the total within the limit: for 20000, a full first chunk of 16384
    // leaves at most 3616.
    const std::size_t wanted = std::min(chunk.size(), keep_at_most - received.size());
    const ssize_t got = ::recv(fd(), chunk.data(), wanted, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(messages::response_unavailable);  // includes the receive timeout (EAGAIN)
    }
    // The peer closed: what arrived so far is the result, even if empty.
    if (got == 0) break;
    received.append(chunk.data(), static_cast<std::size_t>(got));
  }
  return received;
}

}  // namespace quarn::agent
