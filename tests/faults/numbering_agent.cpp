/*
 * Runs a small HTTP server on one thread, which takes each connection through reading a request,
 * holding it for a set time and sending the answer made for its number. A single poll loop owns
 * all connections, so they need no lock; the highest number held at once is shared through an
 * atomic. Closing the write end of a pipe ends the loop.
 */
#include "numbering_agent.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "support/loopback_listener.hpp"

namespace quarn::faults {

namespace {

using Clock = std::chrono::steady_clock;

// The stage follows from two fields: without answer_at the request is still being read, with
// answer_at and an empty answer it is held, and with a non-empty answer it is being sent. The
// callback must therefore never return an empty text, or the connection would stay held. Nothing
// here closes fd; serve() does.
struct Connection {
  int fd;
  std::string request;
  std::optional<Clock::time_point> answer_at;  // set once the whole request has been read
  std::size_t serial = 0;                      // its number, in order of arrival
  std::string answer;
  std::size_t sent = 0;
};

// The request is complete once its head and the body its Content-Length announces are in.
bool request_complete(const std::string& request) {
  const std::size_t head_end = request.find("\r\n\r\n");
  if (head_end == std::string::npos) return false;
  constexpr std::string_view length_header = "\r\nContent-Length: ";
  std::size_t length = 0;
  const std::size_t at = request.find(length_header);
  // A match inside the body does not count, and a request without the header has length 0.
  if (at != std::string::npos && at < head_end) {
    for (std::size_t i = at + length_header.size();
         i < head_end && request[i] >= '0' && request[i] <= '9'; ++i) {
      length = length * 10 + static_cast<std::size_t>(request[i] - '0');
    }
  }
  // The 4 is the blank line's "\r\n\r\n": with head_end 100 and a length of 16, 120 bytes are
  // needed.
  return request.size() >= head_end + 4 + length;
}

// Reads what is there; false when the connection is done for (closed or failed).
bool read_available(Connection& connection) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::recv(connection.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) {
      connection.request.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    // Bytes read before the close stay in the request, so serve() can still find it complete.
    return false;
  }
}

// Sends what the socket takes; false when the connection is done for (all sent, or failed).
bool write_available(Connection& connection) {
  while (connection.sent < connection.answer.size()) {
    // MSG_NOSIGNAL turns a client that has left into an error here instead of a SIGPIPE that would
    // end the process.
    const ssize_t sent =
        ::send(connection.fd, connection.answer.data() + connection.sent,
               connection.answer.size() - connection.sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent > 0) {
      connection.sent += static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    return sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return false;
}

}  // namespace

NumberingAgent::NumberingAgent(AnswerFor answer_for, std::chrono::milliseconds hold)
    : answer_for_(std::move(answer_for)), hold_(hold) {
  // The longest queue the system allows: callers arriving all at once are all taken in.
  listener_ = test::listen_on_loopback(SOMAXCONN, port_, SOCK_NONBLOCK);
  const test::StopPipe stop = test::make_stop_pipe(listener_);
  stop_read_ = stop.read_end;
  stop_write_ = stop.write_end;
  // Started last, since serve() uses the descriptors set above.
  loop_ = std::thread([this] { serve(); });
}

NumberingAgent::~NumberingAgent() {
  ::close(stop_write_);  // wakes the loop, which then closes every connection
  // The loop polls the two descriptors closed below, so it must have ended first.
  loop_.join();
  ::close(stop_read_);
  ::close(listener_);
}

void NumberingAgent::serve() {
  std::vector<Connection> connections;
  std::size_t next_serial = 0;
  for (;;) {
    // Held answers whose time has come start going out; the rest wait for the next release.
    const auto now = Clock::now();
    std::optional<Clock::time_point> next_release;
    std::size_t held = 0;
    for (Connection& connection : connections) {
      if (!connection.answer_at || !connection.answer.empty()) continue;
      ++held;
      if (*connection.answer_at <= now) {
        connection.answer = answer_for_(connection.serial, connection.request);
      } else {
        next_release =
            std::min(next_release.value_or(*connection.answer_at), *connection.answer_at);
      }
    }
    std::size_t most = most_held_.load();
    // A failed exchange reloads most, so the loop stops once the recorded maximum is at least
    // held.
    while (held > most && !most_held_.compare_exchange_weak(most, held)) {
    }

    // The connection at index i has entry i + 2; new connections are accepted only after the
    // entries have been evaluated, which keeps the two lists aligned.
    std::vector<pollfd> entries{{stop_read_, POLLIN, 0}, {listener_, POLLIN, 0}};
    for (const Connection& connection : connections) {
      const bool answering = !connection.answer.empty();
      const bool reading = !connection.answer_at;
      // A held connection asks for no events, yet poll still reports errors and hang-ups; asking
      // for POLLIN would wake the loop again and again over unread input.
      entries.push_back({connection.fd,
                         static_cast<short>(answering ? POLLOUT
                                            : reading ? POLLIN
                                                      : 0),
                         0});
    }
    int timeout = -1;
    if (next_release) {
      // Rounding up makes 0.4 ms left a wait of 1 ms, where 0 would spin until the release. The
      // lower bound of 0 matters because a negative timeout waits forever.
      timeout = static_cast<int>(std::max<std::int64_t>(
          0, std::chrono::ceil<std::chrono::milliseconds>(*next_release - Clock::now()).count()));
    }
    if (::poll(entries.data(), entries.size(), timeout) < 0 && errno != EINTR) break;
    if (entries[0].revents != 0) break;

    std::vector<Connection> still_open;
    still_open.reserve(connections.size());
    for (std::size_t i = 0; i < connections.size(); ++i) {
      Connection& connection = connections[i];
      const short events = entries[i + 2].revents;
      bool keep = true;
      if (!connection.answer.empty()) {
        if (events != 0) keep = write_available(connection);
      } else if (!connection.answer_at) {
        if (events != 0) {
          keep = read_available(connection);
          if (request_complete(connection.request)) {
            connection.answer_at = Clock::now() + hold_;
            // Numbers follow the completion of requests, not the accepting of connections.
            connection.serial = next_serial++;
            // Overrides a failed read: a client that closed its sending side after a whole request
            // still gets its answer.
            keep = true;
          }
        }
      } else if ((events & (POLLERR | POLLHUP)) != 0) {
        keep = false;
      }
      if (keep) {
        still_open.push_back(std::move(connection));
      } else {
        ::close(connection.fd);
      }
    }
    connections = std::move(still_open);

    if (entries[1].revents != 0) {
      // Empties the queue; the non-blocking listener makes accept4 fail rather than wait once
      // nothing is left.
      for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        connections.push_back(Connection{fd, {}, std::nullopt, 0, {}, 0});
      }
    }
  }
  for (const Connection& connection : connections) ::close(connection.fd);
}

}  // namespace quarn::faults
