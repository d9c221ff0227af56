#include "agent/peer_owner.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace quarn::agent {

namespace {

// Our end of the connection. The other end is where we connected: asking the kernel for it too
// would cost a system call more on every exchange.
std::optional<TcpEndpoint> local_endpoint(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      length != sizeof address || address.sin_family != AF_INET || address.sin_port == 0) {
    return std::nullopt;
  }
  return TcpEndpoint{ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

}  // namespace

std::optional<uid_t> peer_owner(int connected_socket, TcpEndpoint server) {
  const std::optional<TcpEndpoint> ours = local_endpoint(connected_socket);
  if (!ours) return std::nullopt;
  const ServerView connection{.server = server, .client = *ours};

  if (auto owner = owner_from_socket_diagnostics(connection)) return owner;
  // Socket diagnostics may be missing from the kernel, or refused to us: the slower table
  // tells the same.
  const std::optional<std::string> table = read_tcp_table();
  if (!table) return std::nullopt;
  return owner_from_tcp_table(*table, connection);
}

}  // namespace quarn::agent
