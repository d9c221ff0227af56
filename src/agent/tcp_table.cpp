// The owner of a TCP socket from /proc/net/tcp, where socket diagnostics give no answer. Each
// line after the heading is one socket:
//   sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ...
// with addresses as "AAAAAAAA:PPPP": the address as the kernel holds it (network byte order)
// and the port in host byte order, both in hexadecimal.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <vector>

#include "agent/peer_owner.hpp"
#include "agent/unique_fd.hpp"

namespace quarn::agent {

namespace {

struct TableRow {
  TcpEndpoint local;
  TcpEndpoint remote;
  unsigned state = 0;
  uid_t uid = 0;
  unsigned long inode = 0;
};

template <typename Number>
bool parse_number(std::string_view text, Number& value, int base) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool parse_endpoint(std::string_view text, TcpEndpoint& endpoint) {
  const std::size_t colon = text.find(':');
  std::uint32_t raw_address = 0;
  if (colon != 8 || !parse_number(text.substr(0, colon), raw_address, 16) ||
      !parse_number(text.substr(colon + 1), endpoint.port, 16)) {
    return false;
  }
  endpoint.address = ntohl(raw_address);
  return true;
}

// The first `count` fields of a line separated by blanks.
std::vector<std::string_view> fields_of(std::string_view line, std::size_t count) {
  std::vector<std::string_view> fields;
  while (fields.size() < count) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    line.remove_prefix(start);
    const std::size_t end = std::min(line.find(' '), line.size());
    fields.push_back(line.substr(0, end));
    line.remove_prefix(end);
  }
  return fields;
}

std::optional<TableRow> parse_row(std::string_view line) {
  const std::vector<std::string_view> fields = fields_of(line, 10);
  TableRow row;
  if (fields.size() < 10 || !parse_endpoint(fields[1], row.local) ||
      !parse_endpoint(fields[2], row.remote) || !parse_number(fields[3], row.state, 16) ||
      !parse_number(fields[7], row.uid, 10) || !parse_number(fields[9], row.inode, 10)) {
    return std::nullopt;
  }
  return row;
}

bool same(TcpEndpoint a, TcpEndpoint b) { return a.address == b.address && a.port == b.port; }

}  // namespace

std::optional<uid_t> owner_from_tcp_table(std::string_view table, const ServerView& connection) {
  std::optional<uid_t> listener_owner;
  bool listeners_agree = true;
  for (std::size_t start = table.find('\n'); start != std::string_view::npos;) {
    const std::size_t end = table.find('\n', start + 1);
    const std::string_view line = table.substr(start + 1, end - start - 1);
    start = end;
    const std::optional<TableRow> row = parse_row(line);
    // A socket without an inode has no owner of its own yet (see owner_from_socket_diagnostics).
    if (!row || row->inode == 0) continue;
    if (same(row->local, connection.server) && same(row->remote, connection.client)) {
      return row->uid;
    }
    // The listener that takes connections to the server's address: bound to it, or to any.
    const bool serves =
        row->state == TCP_LISTEN && row->local.port == connection.server.port &&
        (row->local.address == connection.server.address || row->local.address == INADDR_ANY);
    if (!serves) continue;
    if (listener_owner && *listener_owner != row->uid) listeners_agree = false;
    listener_owner = row->uid;
  }
  if (!listeners_agree) return std::nullopt;
  return listener_owner;
}

std::optional<std::string> read_tcp_table() {
  UniqueFd fd(::open("/proc/net/tcp", O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  std::string table;
  std::array<char, 16384> chunk;
  for (;;) {
    const ssize_t got = ::read(fd.get(), chunk.data(), chunk.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) return table;
    table.append(chunk.data(), static_cast<std::size_t>(got));
  }
}

}  // namespace quarn::agent
