// The owner of a connection's server end from the kernel's socket diagnostics
// (NETLINK_SOCK_DIAG): exact look-ups by address and port (inet_diag_req_v2), each answered by
// one inet_diag_msg or by an error. Asking and judging the answers are apart, so the judging
// can be shown answers this kernel never gives (an older kernel's, say).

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
#include <span>
#include <string_view>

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
// zeros therefore finds the listener itself.
LookupRequest lookup_request(TcpEndpoint local, TcpEndpoint remote, std::uint32_t sequence) {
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
  return request;
}

// Opening a diagnostics socket costs as much as the look-ups themselves, so each thread keeps
// one, opened on first use and closed when the thread ends. It holds nothing between calls:
// each call's answers are told from any other's by their sequence numbers.
struct DiagnosticsSocket {
  UniqueFd fd;
  std::uint32_t calls = 0;
};

DiagnosticsSocket& diagnostics_socket() {
  thread_local DiagnosticsSocket netlink;
  if (!netlink.fd.valid()) {
    netlink.fd = UniqueFd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  }
  return netlink;
}

using Answers = std::array<std::optional<inet_diag_msg>, diagnostics_lookups>;

// The answer each look-up got. Only the fixed part of an answer is read; attributes may be cut
// off. The bytes are copied out, as a datagram need not sit at an aligned address.
Answers read_answers(std::span<const std::string_view> datagrams, std::uint32_t first) {
  Answers answers;
  for (const std::string_view datagram : datagrams) {
    constexpr std::size_t needed = NLMSG_LENGTH(sizeof(inet_diag_msg));
    if (datagram.size() < needed) continue;
    nlmsghdr header;
    std::memcpy(&header, datagram.data(), sizeof header);
    // An error answer (no such socket, no diagnostics here) leaves its look-up unanswered.
    if (header.nlmsg_len < needed || header.nlmsg_type != SOCK_DIAG_BY_FAMILY ||
        header.nlmsg_seq - first >= diagnostics_lookups) {
      continue;
    }
    // The family is not checked: an IPv6 listener open to IPv4 serves our connection too.
    inet_diag_msg answer;
    std::memcpy(&answer, datagram.data() + NLMSG_HDRLEN, sizeof answer);
    answers[header.nlmsg_seq - first] = answer;
  }
  return answers;
}

struct alignas(nlmsghdr) DatagramBuffer {
  std::array<char, 1024> bytes;
};

// Sends both look-ups and takes their answers into `buffers`, one datagram each, viewed from
// `datagrams`; the number of datagrams received (none when sending failed).
std::size_t look_up(DiagnosticsSocket& netlink, const ServerView& connection, std::uint32_t first,
                    std::array<DatagramBuffer, diagnostics_lookups>& buffers,
                    std::array<std::string_view, diagnostics_lookups>& datagrams) {
  const std::array<LookupRequest, diagnostics_lookups> requests = {
      lookup_request(connection.server, connection.client, first + diagnostics_server_end),
      lookup_request(connection.server, TcpEndpoint{}, first + diagnostics_listener),
  };
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ssize_t sent = 0;
  do {
    sent = ::sendto(netlink.fd.get(), requests.data(), sizeof requests, 0,
                    reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
  } while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(sizeof requests)) return 0;

  // The kernel answers while it handles the requests, so both answers are queued by now: never
  // wait for them.
  std::array<iovec, diagnostics_lookups> parts{};
  std::array<mmsghdr, diagnostics_lookups> messages{};
  for (std::size_t i = 0; i < diagnostics_lookups; ++i) {
    parts[i] = {buffers[i].bytes.data(), buffers[i].bytes.size()};
    messages[i].msg_hdr.msg_iov = &parts[i];
    messages[i].msg_hdr.msg_iovlen = 1;
  }
  int received = 0;
  do {
    received =
        ::recvmmsg(netlink.fd.get(), messages.data(), diagnostics_lookups, MSG_DONTWAIT, nullptr);
  } while (received < 0 && errno == EINTR);
  if (received <= 0) return 0;
  for (int i = 0; i < received; ++i) {
    datagrams[i] = std::string_view(buffers[i].bytes.data(), messages[i].msg_len);
  }
  return static_cast<std::size_t>(received);
}

}  // namespace

std::optional<uid_t> owner_from_diagnostics_answers(std::span<const std::string_view> datagrams,
                                                    std::uint32_t first) {
  const Answers answers = read_answers(datagrams, first);
  const auto& end = answers[diagnostics_server_end];
  if (!end) return std::nullopt;
  if (end->idiag_inode != 0) return end->idiag_uid;
  // No socket inode: not accepted yet (or already closing). Older kernels report such an end
  // as root's, so its owner is the listener's, whose queue holds it.
  const auto& queue = answers[diagnostics_listener];
  if (!queue || queue->idiag_state != TCP_LISTEN || queue->idiag_inode == 0) return std::nullopt;
  return queue->idiag_uid;
}

std::optional<uid_t> owner_from_socket_diagnostics(const ServerView& connection) {
  DiagnosticsSocket& netlink = diagnostics_socket();
  if (!netlink.fd.valid()) return std::nullopt;
  const std::uint32_t first = ++netlink.calls * diagnostics_lookups;
  std::array<DatagramBuffer, diagnostics_lookups> buffers;
  std::array<std::string_view, diagnostics_lookups> datagrams;
  const std::size_t received = look_up(netlink, connection, first, buffers, datagrams);
  return owner_from_diagnostics_answers(std::span(datagrams.data(), received), first);
}

}  // namespace quarn::agent
