#include "agent/local_socket.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "agent/messages.hpp"
#include "agent/socket_time.hpp"
#include "agent/unique_fd.hpp"

namespace quarn::agent {

namespace {

using Clock = std::chrono::steady_clock;

// Longest name taken: with "/proc/self/fd/<n>/" in front it must fit a socket address.
constexpr std::size_t longest_socket_name = 64;

bool is_users_socket(int folder, const std::string& name) {
  struct stat status {};
  if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return S_ISSOCK(status.st_mode) && status.st_uid == ::geteuid();
}

// The socket's address, reached through the opened folder: the very folder that was checked,
// and a path short enough for a socket address however long the folder's own path is.
bool address_in_folder(int folder, const std::string& name, sockaddr_un& address) {
  const std::string path = "/proc/self/fd/" + std::to_string(folder) + "/" + name;
  if (path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool set_send_timeout(int fd, Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  const timeval limit = to_timeval(std::max(left, std::chrono::milliseconds{1}));
  return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
}

// A connect to a listener whose queue is full waits while the send timeout allows, then fails
// with EAGAIN. An interrupted one has not begun: it is made again with the time that is left.
bool connect_within(int fd, const sockaddr_un& address, Clock::time_point deadline) {
  for (;;) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      return true;
    }
    if (errno != EINTR || Clock::now() >= deadline || !set_send_timeout(fd, deadline)) {
      return false;
    }
  }
}

bool peer_is_user(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof peer &&
         peer.uid == ::geteuid();
}

}  // namespace

bool is_socket_name(std::string_view name) {
  return !name.empty() && name.size() <= longest_socket_name && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

Result<Connection> open_local_socket(const std::filesystem::path& folder, std::string_view name,
                                     std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  if (!is_socket_name(name)) return fail(messages::cannot_verify);
  const std::string entry(name);

  const char* where = folder.empty() ? "." : folder.c_str();
  const UniqueFd opened(::open(where, O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!opened.valid() || !is_users_socket(opened.get(), entry)) {
    return fail(messages::cannot_verify);
  }
  sockaddr_un address{};
  if (!address_in_folder(opened.get(), entry, address)) return fail(messages::cannot_verify);

  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return fail(messages::cannot_verify);
  if (!set_send_timeout(fd.get(), deadline)) return fail(messages::local_io_unavailable);
  if (!connect_within(fd.get(), address, deadline)) return fail(messages::cannot_verify);
  // The listener's credentials, as the kernel recorded them when it began to listen.
  if (!peer_is_user(fd.get())) return fail(messages::cannot_verify);
  return Connection(std::move(fd));
}

}  // namespace quarn::agent
