/*
 * Creates the sockets and the stop pipe for the test servers, handing each descriptor to the
 * caller, who must close it. On failure the descriptor at hand is closed before the throw, with
 * errno saved first because close() may change it.
 */
#include "support/loopback_listener.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace quarn::test {

namespace {

[[noreturn]] void throw_errno(int error, const char* what) {
  throw std::system_error(error, std::generic_category(), what);
}

}  // namespace

int listen_on_loopback(int backlog, std::uint16_t& port, int socket_flags) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | socket_flags, 0);
  if (fd < 0) throw_errno(errno, "socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in `address` is still 0 here, which lets the kernel pick a free one; getsockname()
  // then writes the chosen port back into `address`.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const int error = errno;
    ::close(fd);
    throw_errno(error, "listen");
  }
  port = ntohs(address.sin_port);
  return fd;
}

int listen_on_local_socket(const std::filesystem::path& path, int backlog, int socket_flags,
                           bool listen) {
  sockaddr_un address{};
  const std::string text = path.string();
  // The path needs room for its terminating zero: with Linux's 108-byte sun_path, 107 bytes is the
  // longest accepted.
  if (text.size() >= sizeof address.sun_path) throw_errno(ENAMETOOLONG, "socket path");
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | socket_flags, 0);
  if (fd < 0) throw_errno(errno, "socket");
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (listen && ::listen(fd, backlog) != 0)) {
    const int error = errno;
    ::close(fd);
    throw_errno(error, "listen");
  }
  return fd;
}

// The caller keeps `listener` on success and must not close it again after a throw.
StopPipe make_stop_pipe(int listener) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(listener);
    throw_errno(error, "pipe2");
  }
  return StopPipe{ends[0], ends[1]};
}

}  // namespace quarn::test
