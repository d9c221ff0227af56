// Judging the kernel's answers to the two diagnostics look-ups of one call, on answers shaped
// as the kernel sends them, including those this kernel never gives: a connection not accepted
// yet reported as root's (older kernels) or with no listener left to vouch for it.

#include <gtest/gtest.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "agent/peer_owner.hpp"
#include "support/case_name.hpp"

namespace quarn::agent {
namespace {

constexpr std::uint32_t first = 40;  // the call's first sequence number
constexpr std::uint32_t end_seq = first + diagnostics_server_end;
constexpr std::uint32_t listener_seq = first + diagnostics_listener;
constexpr uid_t person = 1000;

std::string datagram(const nlmsghdr& header, const void* body, std::size_t size) {
  std::string bytes(NLMSG_HDRLEN + size, '\0');
  std::memcpy(bytes.data(), &header, sizeof header);
  std::memcpy(bytes.data() + NLMSG_HDRLEN, body, size);
  return bytes;
}

// One socket's answer: its state, owner and inode (0: no socket of its own yet).
std::string socket_answer(std::uint32_t sequence, std::uint8_t state, uid_t uid,
                          std::uint32_t inode) {
  inet_diag_msg message{};
  message.idiag_family = AF_INET;
  message.idiag_state = state;
  message.idiag_uid = uid;
  message.idiag_inode = inode;
  nlmsghdr header{};
  header.nlmsg_len = NLMSG_LENGTH(sizeof message);
  header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  header.nlmsg_seq = sequence;
  return datagram(header, &message, sizeof message);
}

// The kernel's answer when there is no such socket.
std::string no_such_socket(std::uint32_t sequence) {
  nlmsgerr error{};
  error.error = -ENOENT;
  nlmsghdr header{};
  header.nlmsg_len = NLMSG_LENGTH(sizeof error);
  header.nlmsg_type = NLMSG_ERROR;
  header.nlmsg_seq = sequence;
  return datagram(header, &error, sizeof error);
}

struct AnswersCase {
  const char* name;
  std::vector<std::string> datagrams;
  std::optional<uid_t> owner;
};
void PrintTo(const AnswersCase& c, std::ostream* out) { *out << c.name; }

std::vector<AnswersCase> cases() {
  const std::string queued_as_root = socket_answer(end_seq, TCP_SYN_RECV, 0, 0);
  const std::string queued_as_persons = socket_answer(end_seq, TCP_ESTABLISHED, person, 0);
  const std::string listener = socket_answer(listener_seq, TCP_LISTEN, person, 71);
  std::string cut_off = socket_answer(end_seq, TCP_ESTABLISHED, person, 72);
  cut_off.resize(cut_off.size() - 1);
  return {
      {"AcceptedEndIsItsOwnOwner",
       {socket_answer(end_seq, TCP_ESTABLISHED, person, 72), no_such_socket(listener_seq)},
       person},
      {"QueuedEndIsTheListenersNotRoots", {queued_as_root, listener}, person},
      {"AnswersInEitherOrder", {listener, queued_as_root}, person},
      // The end's own uid is never trusted while it has no socket: here nothing vouches for it.
      {"QueuedEndWithoutListener", {queued_as_persons, no_such_socket(listener_seq)}, std::nullopt},
      {"QueuedEndWithListenerUnanswered", {queued_as_persons}, std::nullopt},
      {"QueuedEndListenerNotListening",
       {queued_as_persons, socket_answer(listener_seq, TCP_CLOSE, person, 71)},
       std::nullopt},
      {"QueuedEndListenerWithoutInode",
       {queued_as_persons, socket_answer(listener_seq, TCP_LISTEN, person, 0)},
       std::nullopt},
      {"NoSuchEnd", {no_such_socket(end_seq), listener}, std::nullopt},
      {"AnotherCallsAnswers",
       {socket_answer(first - 2, TCP_ESTABLISHED, person, 72),
        socket_answer(first + diagnostics_lookups, TCP_ESTABLISHED, person, 72)},
       std::nullopt},
      {"CutOffAnswer", {cut_off, listener}, std::nullopt},
      {"NoAnswers", {}, std::nullopt},
  };
}

class DiagnosticsAnswers : public testing::TestWithParam<AnswersCase> {};

TEST_P(DiagnosticsAnswers, NameTheServerEndsOwner) {
  const std::vector<std::string>& datagrams = GetParam().datagrams;
  const std::vector<std::string_view> views(datagrams.begin(), datagrams.end());
  EXPECT_EQ(owner_from_diagnostics_answers(views, first), GetParam().owner);
}

INSTANTIATE_TEST_SUITE_P(Table, DiagnosticsAnswers, testing::ValuesIn(cases()), test::CaseName());

}  // namespace
}  // namespace quarn::agent
