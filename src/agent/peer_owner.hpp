#pragma once
// Who owns the socket at the other end of a loopback TCP connection: the user whose process
// will read what we send. Another local user can listen on a port our agent left behind, so
// the exchange asks this before any byte that carries the token goes out.
//
// The kernel's socket diagnostics (NETLINK_SOCK_DIAG) answer first; the table in /proc/net/tcp
// is the fallback where they give no answer. A connection the server end has not accepted yet
// (no socket inode, and on older kernels no owner either) counts as owned by the listener whose
// queue holds it. Nothing is kept between calls but each thread's diagnostics socket: safe
// from any number of threads at once.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quarn::agent {

// An IPv4 address and port, both in host byte order.
struct TcpEndpoint {
  std::uint32_t address = 0;
  std::uint16_t port = 0;
};

// One connection as seen from the server's side: `server` is the end that accepted.
struct ServerView {
  TcpEndpoint server;
  TcpEndpoint client;
};

// The owner of the server end of `connected_socket`, our connection to `server`, or nothing
// when neither source can tell.
[[nodiscard]] std::optional<uid_t> peer_owner(int connected_socket, TcpEndpoint server);

// The two sources, tried in this order by peer_owner.
[[nodiscard]] std::optional<uid_t> owner_from_socket_diagnostics(const ServerView& connection);
// The diagnostics look-ups of one call, numbered from the call's first sequence number: the
// server end of the connection, then the listener on the server's address.
enum DiagnosticsLookup : std::uint32_t {
  diagnostics_server_end,
  diagnostics_listener,
  diagnostics_lookups
};
// The owner the kernel's answers to one call name: `datagrams` as received, `first` the call's
// first sequence number. Answers of other calls, errors and cut-off answers are passed over.
[[nodiscard]] std::optional<uid_t> owner_from_diagnostics_answers(
    std::span<const std::string_view> datagrams, std::uint32_t first);
// `table` is the text of /proc/net/tcp.
[[nodiscard]] std::optional<uid_t> owner_from_tcp_table(std::string_view table,
                                                        const ServerView& connection);
// The text of /proc/net/tcp, or nothing if it cannot be read.
[[nodiscard]] std::optional<std::string> read_tcp_table();

}  // namespace quarn::agent
