// The owner of a TCP socket from the kernel's socket diagnostics: one exact look-up by address
// and port (NETLINK_SOCK_DIAG, inet_diag_req_v2), answered by one inet_diag_msg.

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "agent/peer_owner.hpp"
#include "agent/unique_fd.hpp"

namespace quarn::agent {

namespace {

struct LookupRequest {
  nlmsghdr header;
  inet_diag_req_v2 body;
};

// The socket whose own end is `local` and whose other end is `remote`. The kernel looks for a
// connection first and, when there is none, for the listener on `local`; a `remote` of all
// zeros therefore asks for the listener itself.
std::optional<inet_diag_msg> look_up(int netlink, TcpEndpoint local, TcpEndpoint remote,
                                     std::uint32_t sequence) {
  LookupRequest request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.header.nlmsg_seq = sequence;
  request.body.sdiag_family = AF_INET;
  request.body.sdiag_protocol = IPPROTO_TCP;
  request.body.idiag_states = ~0U;
  request.body.id.idiag_sport = htons(local.port);
  request.body.id.idiag_dport = htons(remote.port);
  request.body.id.idiag_src[0] = htonl(local.address);
  request.body.id.idiag_dst[0] = htonl(remote.address);
  request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ssize_t sent = 0;
  do {
    sent = ::sendto(netlink, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
                    sizeof kernel);
  } while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(sizeof request)) return std::nullopt;

  // The kernel answers while it handles the request, so the answer is queued by now: never
  // wait for it.
  alignas(nlmsghdr) std::array<char, 8192> answer;
  ssize_t got = 0;
  do {
    got = ::recv(netlink, answer.data(), answer.size(), MSG_DONTWAIT | MSG_TRUNC);
  } while (got < 0 && errno == EINTR);
  if (got <= 0 || static_cast<std::size_t>(got) > answer.size()) return std::nullopt;

  const auto* header = reinterpret_cast<const nlmsghdr*>(answer.data());
  int length = static_cast<int>(got);
  if (!NLMSG_OK(header, length) || header->nlmsg_seq != sequence ||
      header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
      header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
    return std::nullopt;  // an error answer (no such socket, no diagnostics), or nonsense
  }
  inet_diag_msg message;
  std::memcpy(&message, NLMSG_DATA(header), sizeof message);
  if (message.idiag_family != AF_INET) return std::nullopt;
  return message;
}

}  // namespace

std::optional<uid_t> owner_from_socket_diagnostics(const ServerView& connection) {
  UniqueFd netlink(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!netlink.valid()) return std::nullopt;

  const auto server_end = look_up(netlink.get(), connection.server, connection.client, 1);
  if (!server_end) return std::nullopt;
  if (server_end->idiag_inode != 0) return server_end->idiag_uid;

  // No socket inode: not accepted yet (or already closing). Older kernels report such an end
  // as root's, so its owner is the listener's, whose queue holds it.
  const auto listener = look_up(netlink.get(), connection.server, TcpEndpoint{}, 2);
  if (!listener || listener->idiag_state != TCP_LISTEN || listener->idiag_inode == 0) {
    return std::nullopt;
  }
  return listener->idiag_uid;
}

}  // namespace quarn::agent
