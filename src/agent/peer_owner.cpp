#include "agent/peer_owner.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace quarn::agent {

namespace {

std::optional<TcpEndpoint> endpoint_of(int fd, int (*name_of)(int, sockaddr*, socklen_t*)) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (name_of(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      length != sizeof address || address.sin_family != AF_INET) {
    return std::nullopt;
  }
  return TcpEndpoint{ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

}  // namespace

std::optional<uid_t> peer_owner(int connected_socket) {
  const std::optional<TcpEndpoint> ours = endpoint_of(connected_socket, ::getsockname);
  const std::optional<TcpEndpoint> theirs = endpoint_of(connected_socket, ::getpeername);
  if (!ours || !theirs) return std::nullopt;
  const ServerView connection{.server = *theirs, .client = *ours};

  if (auto owner = owner_from_socket_diagnostics(connection)) return owner;
  // Socket diagnostics may be missing from the kernel, or refused to us: the slower table
  // tells the same.
  const std::optional<std::string> table = read_tcp_table();
  if (!table) return std::nullopt;
  return owner_from_tcp_table(*table, connection);
}

}  // namespace quarn::agent
