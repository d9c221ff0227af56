/*
 * Forks a child that changes user, listens and serves connections one at a time, while the parent
 * holds only two pipes to it. The report pipe carries the port first, which tells start() that the
 * child is listening, and after the stop a size and the bytes for each connection. The stop pipe
 * carries no data: closing its write end in finish() is the signal. finish() then reads the report
 * up to end of file and reaps the child, and the destructor calls it too, so a test may skip it
 * when it doesn't need the requests.
 */
#include "support/foreign_listener.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "support/loopback_listener.hpp"

namespace quarn::test {

namespace {

[[noreturn]] void throw_errno(int error, const char* what) {
  throw std::system_error(error, std::generic_category(), what);
}

// Loops because a pipe may take only part of a large buffer at once.
bool write_all(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t wrote = ::write(fd, bytes, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}

// End of file before `size` bytes counts as failure, so a report cut short is never taken for a
// whole one.
bool read_exactly(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = ::read(fd, bytes, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// Whether `request` holds a whole head and as many body bytes as its Content-Length says.
bool complete(const std::string& request) {
  const std::size_t head_end = request.find("\r\n\r\n");
  if (head_end == std::string::npos) return false;
  const std::string name = "\r\nContent-Length: ";
  // The search is case-sensitive, and a match at or after head_end lies in the body and is
  // ignored. For "POST / HTTP/1.1", "Content-Length: 5" and body "hello", head_end is 34, so the
  // request is complete at 34 + 4 + 5 = 43 bytes.
  const std::size_t at = request.find(name);
  std::size_t body = 0;
  if (at != std::string::npos && at < head_end) {
    body = std::strtoul(request.c_str() + at + name.size(), nullptr, 10);
  }
  return request.size() >= head_end + 4 + body;
}

// Reads one request (or up to the client's close) and answers a complete one.
std::string serve(int connection, const std::string& answer, ForeignListener::Mode mode) {
  // A bound on each wait, so a client that never finishes cannot hang the test.
  const timeval limit{5, 0};
  ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  if (mode == ForeignListener::Mode::greet) {
    (void)::send(connection, &ForeignListener::greeting, 1, MSG_NOSIGNAL);
  }
  std::string request;
  std::array<char, 4096> chunk;
  while (!complete(request)) {
    const ssize_t got = ::recv(connection, chunk.data(), chunk.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    // Zero is the client's close; a negative result includes the five-second limit running out.
    // What arrived so far is still returned, but not answered.
    if (got <= 0) break;
    request.append(chunk.data(), static_cast<std::size_t>(got));
  }
  if (complete(request)) (void)::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
  ::close(connection);
  return request;
}

// The child's whole life, as "nobody". Reports the port, serves until the stop pipe closes,
// takes in what is still queued, then reports every connection's bytes.
// `bound`: a local socket bound by the parent, listened on here; else a loopback port of its own.
[[noreturn]] void run_child(int stop_read, int report_write, const std::string& answer,
                            ForeignListener::Mode mode, int bound) {
  // The user id goes last: once root is given up, the process may no longer change its groups.
  if (::setgroups(0, nullptr) != 0 || ::setgid(another_user) != 0 || ::setuid(another_user) != 0) {
    ::_exit(3);
  }
  std::uint16_t port = 0;
  int listener = bound;
  if (bound >= 0) {
    if (::listen(bound, 64) != 0) ::_exit(4);
  } else {
    try {
      listener = listen_on_loopback(64, port, SOCK_NONBLOCK);
    } catch (const std::system_error&) {
      ::_exit(4);
    }
  }
  // Sent even for a local socket, where it is 0, because start() waits for these bytes. They
  // follow listen(), so a client may connect as soon as the constructor returns.
  if (!write_all(report_write, &port, sizeof port)) ::_exit(5);

  std::vector<std::string> received;
  const auto take_queued = [&] {
    for (;;) {
      // The listener is non-blocking, so an empty queue makes this fail and ends the loop instead
      // of hanging.
      const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) return;
      // The accepted socket inherits nothing from the listener's O_NONBLOCK on Linux.
      received.push_back(serve(connection, answer, mode));
    }
  };
  for (;;) {
    std::array<pollfd, 2> waits{{{stop_read, POLLIN, 0}, {listener, POLLIN, 0}}};
    // In queue mode only the stop pipe is polled, so connections stay unaccepted until the
    // take_queued() after the loop.
    const nfds_t count = mode == ForeignListener::Mode::queue ? 1 : 2;
    if (::poll(waits.data(), count, -1) < 0) {
      if (errno == EINTR) continue;
      ::_exit(6);
    }
    // Nothing is written to this pipe; the event is the hang-up after the parent closes its end.
    if (waits[0].revents != 0) break;
    take_queued();
  }
  take_queued();
  for (const std::string& request : received) {
    // A 3-byte request takes 8 + 3 bytes in the report; a connection that sent nothing is a size
    // of 0 alone and still counts.
    const std::uint64_t size = request.size();
    if (!write_all(report_write, &size, sizeof size) ||
        !write_all(report_write, request.data(), request.size())) {
      ::_exit(7);
    }
  }
  ::_exit(0);
}

}  // namespace

ForeignListener::ForeignListener(std::string answer, Mode mode) {
  start(std::move(answer), mode, -1);
}

ForeignListener::ForeignListener(std::string answer, Mode mode,
                                 const std::filesystem::path& local_socket) {
  const int bound = listen_on_local_socket(local_socket, 0, SOCK_NONBLOCK, /*listen=*/false);
  // The child holds its own copy of `bound` from the fork, so the parent closes its copy whether
  // start() succeeds or throws.
  try {
    start(std::move(answer), mode, bound);
  } catch (...) {
    ::close(bound);
    throw;
  }
  ::close(bound);
}

void ForeignListener::start(std::string answer, Mode mode, int bound) {
  int stop[2];
  int report[2];
  if (::pipe2(stop, O_CLOEXEC) != 0) throw_errno(errno, "pipe2");
  if (::pipe2(report, O_CLOEXEC) != 0) {
    // Saved first, since close() may overwrite errno.
    const int error = errno;
    ::close(stop[0]);
    ::close(stop[1]);
    throw_errno(error, "pipe2");
  }
  pid_ = ::fork();
  if (pid_ < 0) {
    const int error = errno;
    for (const int fd : {stop[0], stop[1], report[0], report[1]}) ::close(fd);
    throw_errno(error, "fork");
  }
  // Each side closes the ends it doesn't use. A write end of the stop pipe left open in the child
  // would hide the parent's close, and one of the report pipe left open in the parent would keep
  // finish() from seeing end of file.
  if (pid_ == 0) {
    ::close(stop[1]);
    ::close(report[0]);
    run_child(stop[0], report[1], answer, mode, bound);
  }
  ::close(stop[0]);
  ::close(report[1]);
  stop_write_ = stop[1];
  report_read_ = report[0];
  // Fails when the child exits before reporting. finish() must run here because a constructor that
  // throws gets no destructor call.
  if (!read_exactly(report_read_, &port_, sizeof port_)) {
    (void)finish();
    throw std::system_error(ECHILD, std::generic_category(), "foreign listener did not start");
  }
}

ForeignListener::~ForeignListener() { (void)finish(); }

std::optional<std::vector<std::string>> ForeignListener::finish() {
  // Makes a second call, such as the destructor's after a test's own, do nothing.
  if (pid_ < 0) return std::nullopt;
  ::close(stop_write_);
  std::vector<std::string> received;
  bool whole = true;
  // The report is read before waitpid(): a child with more to say than the pipe holds would block
  // in write and never exit.
  for (;;) {
    std::uint64_t size = 0;
    auto* size_bytes = reinterpret_cast<char*>(&size);
    // The first byte is read alone to tell a clean end between records from one inside a size.
    const ssize_t got = ::read(report_read_, size_bytes, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) break;  // the child reported everything
    if (got < 0 || !read_exactly(report_read_, size_bytes + 1, sizeof size - 1)) {
      whole = false;
      break;
    }
    std::string request(size, '\0');
    if (!read_exactly(report_read_, request.data(), request.size())) {
      whole = false;
      break;
    }
    received.push_back(std::move(request));
  }
  ::close(report_read_);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  if (!whole || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return received;
}

}  // namespace quarn::test
