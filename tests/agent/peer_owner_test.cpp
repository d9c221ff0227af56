// Telling who owns the other end of a loopback connection: real listeners of ours and of another
// user ("nobody"), with the connection still queued or accepted, through each source; a listener
// only the diagnostics can see; and the /proc/net/tcp reading on its own, on tables written here.

#include "agent/peer_owner.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "agent/unique_fd.hpp"
#include "support/case_name.hpp"
#include "support/fake_agent.hpp"
#include "support/foreign_listener.hpp"
#include "support/loopback_listener.hpp"
#include "support/unprivileged.hpp"
#include "without_socket_diagnostics.hpp"

namespace quarn::agent {
namespace {

using test::ForeignListener;
using test::run_without_any_owner_table;
using test::run_without_socket_diagnostics;

UniqueFd connect_to(std::uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    fd.reset();
  }
  return fd;
}

TcpEndpoint endpoint(int fd, int (*name_of)(int, sockaddr*, socklen_t*)) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  EXPECT_EQ(name_of(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  return {ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

struct OwnerCase {
  const char* name;
  bool another_user;  // else a listener of this process
  bool accepted;      // else the connection waits in the listener's queue
};

const OwnerCase owner_cases[] = {
    {"OursQueued", false, false},
    {"OursAccepted", false, true},
    {"AnotherUsersQueued", true, false},
    {"AnotherUsersAccepted", true, true},
};

class RealOwner : public testing::TestWithParam<OwnerCase> {};

TEST_P(RealOwner, IsTheListenersUserWhicheverSourceTells) {
  const OwnerCase& c = GetParam();
  if (c.another_user) QUARN_NEEDS_ANOTHER_USER();
  std::optional<ForeignListener> foreign;
  UniqueFd ours;
  std::uint16_t port = 0;
  if (c.another_user) {
    foreign.emplace("", c.accepted ? ForeignListener::Mode::greet : ForeignListener::Mode::queue);
    port = foreign->port();
  } else {
    ours = UniqueFd(test::listen_on_loopback(4, port));
  }
  UniqueFd client = connect_to(port);
  ASSERT_TRUE(client.valid());
  UniqueFd accepted;
  if (c.accepted && foreign) {
    char byte = 0;  // the greeting: the other user's process has taken the connection in
    ASSERT_EQ(::recv(client.get(), &byte, 1, 0), 1);
  } else if (c.accepted) {
    accepted = UniqueFd(::accept4(ours.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(accepted.valid());
  }
  const ServerView view{.server = endpoint(client.get(), ::getpeername),
                        .client = endpoint(client.get(), ::getsockname)};
  const uid_t expected = c.another_user ? test::another_user : ::geteuid();

  EXPECT_EQ(peer_owner(client.get(), {INADDR_LOOPBACK, port}), expected);
  EXPECT_EQ(owner_from_socket_diagnostics(view), expected);
  const std::optional<std::string> table = read_tcp_table();
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(owner_from_tcp_table(*table, view), expected);

  client.reset();
  if (foreign) {
    EXPECT_TRUE(foreign->finish().has_value());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, RealOwner, testing::ValuesIn(owner_cases), test::CaseName());

TEST(PeerOwner, NoSocketHasNoOwner) {
  const ServerView nothing{.server = {INADDR_LOOPBACK, test::unused_loopback_port()},
                           .client = {INADDR_LOOPBACK, 1}};
  EXPECT_EQ(owner_from_socket_diagnostics(nothing), std::nullopt);
  const std::optional<std::string> table = read_tcp_table();
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(owner_from_tcp_table(*table, nothing), std::nullopt);
}

TEST(PeerOwner, ASocketThatIsNotConnectedHasNoOwner) {
  std::uint16_t port = 0;
  UniqueFd listener(test::listen_on_loopback(4, port));
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  EXPECT_EQ(peer_owner(fd.get(), {INADDR_LOOPBACK, port}), std::nullopt);
}

// Our end must be the client of that very connection: a connection elsewhere says nothing
// about the listener on `port`.
TEST(PeerOwner, AnotherConnectionSaysNothingAboutThisPort) {
  std::uint16_t elsewhere = 0;
  UniqueFd other_listener(test::listen_on_loopback(4, elsewhere));
  UniqueFd client = connect_to(elsewhere);
  ASSERT_TRUE(client.valid());
  EXPECT_EQ(peer_owner(client.get(), {INADDR_LOOPBACK, test::unused_loopback_port()}),
            std::nullopt);
}

// Where the diagnostics cannot be asked, /proc/net/tcp tells the owner of an IPv4 listener but
// knows nothing of an IPv6 socket open to IPv4, which serves the very same 127.0.0.1 port.
struct SourceCase {
  const char* name;
  test::FakeAgent::Socket socket;
  bool diagnostics;
  bool known;  // else the owner cannot be told
};

const SourceCase source_cases[] = {
    {"Ipv4ListenerWithDiagnostics", test::FakeAgent::Socket::ipv4, true, true},
    {"Ipv4ListenerFromTheTable", test::FakeAgent::Socket::ipv4, false, true},
    {"Ipv6ListenerWithDiagnostics", test::FakeAgent::Socket::ipv6_open_to_ipv4, true, true},
    {"Ipv6ListenerFromTheTable", test::FakeAgent::Socket::ipv6_open_to_ipv4, false, false},
};

class OwnerSources : public testing::TestWithParam<SourceCase> {};

TEST_P(OwnerSources, TellTheOwnerOrSayTheyCannot) {
  const SourceCase& c = GetParam();
  test::FakeAgent agent(test::FakeAnswer::stall(), c.socket);
  std::optional<uid_t> owner = 0;
  const auto look_up = [&] {
    UniqueFd client = connect_to(agent.port());
    ASSERT_TRUE(client.valid());
    owner = peer_owner(client.get(), {INADDR_LOOPBACK, agent.port()});
  };
  if (c.diagnostics) {
    look_up();
  } else {
    ASSERT_TRUE(run_without_socket_diagnostics(look_up));
  }
  EXPECT_EQ(owner, c.known ? std::optional<uid_t>(::geteuid()) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Table, OwnerSources, testing::ValuesIn(source_cases), test::CaseName());

// With neither source readable (no diagnostics, /proc hidden) the owner is unknown, never ours:
// the token must not go to a listener nobody could name.
TEST(PeerOwner, IsUnknownWhenNoSourceCanBeRead) {
  QUARN_NEEDS_ANOTHER_USER();  // root, for the mount that hides /proc
  test::FakeAgent agent(test::FakeAnswer::stall());
  std::optional<uid_t> owner = 0;
  bool table_hidden = false;
  ASSERT_TRUE(run_without_any_owner_table([&] {
    table_hidden = !read_tcp_table().has_value();
    UniqueFd client = connect_to(agent.port());
    ASSERT_TRUE(client.valid());
    owner = peer_owner(client.get(), {INADDR_LOOPBACK, agent.port()});
  }));
  ASSERT_TRUE(table_hidden);
  EXPECT_EQ(owner, std::nullopt);
  // Outside that thread nothing changed: the table is there and names our listener.
  UniqueFd client = connect_to(agent.port());
  EXPECT_EQ(peer_owner(client.get(), {INADDR_LOOPBACK, agent.port()}), ::geteuid());
}

// The /proc/net/tcp reading. The connection under test: server 127.0.0.1:8080, client
// 127.0.0.1:40000.
constexpr TcpEndpoint server{INADDR_LOOPBACK, 8080};
constexpr TcpEndpoint client{INADDR_LOOPBACK, 40000};
constexpr TcpEndpoint any_address{INADDR_ANY, 8080};
constexpr TcpEndpoint none{0, 0};

// "AAAAAAAA:PPPP" as the kernel writes it: the address as held in memory, the port as a number.
std::string hex(TcpEndpoint at) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X:%04X", htonl(at.address), at.port);
  return text;
}

std::string row(TcpEndpoint local, TcpEndpoint remote, const char* state, uid_t uid,
                unsigned long inode) {
  return "   0: " + hex(local) + " " + hex(remote) + " " + state +
         " 00000000:00000000 00:00000000 00000000 " + std::to_string(uid) + "        0 " +
         std::to_string(inode) + " 1 0000000000000000 100 0 0 10 0                     \n";
}

const std::string heading =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
    "timeout inode                                                     \n";
const char* listening = "0A";
const char* established = "01";

struct TableCase {
  const char* name;
  std::string rows;
  std::optional<uid_t> owner;
};

const TableCase table_cases[] = {
    {"AcceptedConnection",
     row(server, none, listening, 2000, 11) + row(server, client, established, 1000, 12), 1000},
    {"QueuedConnectionIsTheListeners",
     row(server, client, established, 0, 0) + row(server, none, listening, 1000, 11), 1000},
    {"ListenerAlone", row(server, none, listening, 1000, 11), 1000},
    {"ListenerOnAnyAddress", row(any_address, none, listening, 1000, 11), 1000},
    {"ListenersOfOneUser",
     row(server, none, listening, 1000, 11) + row(any_address, none, listening, 1000, 12), 1000},
    {"ListenersOfTwoUsers",
     row(server, none, listening, 1000, 11) + row(any_address, none, listening, 2000, 12),
     std::nullopt},
    {"ListenerOnAnotherPort", row({INADDR_LOOPBACK, 8081}, none, listening, 1000, 11),
     std::nullopt},
    {"ListenerOnAnotherAddress", row({INADDR_LOOPBACK + 1, 8080}, none, listening, 1000, 11),
     std::nullopt},
    {"OnlyOurOwnEnd", row(client, server, established, 1000, 12), std::nullopt},
    {"AnotherConnectionOfTheServer", row(server, {INADDR_LOOPBACK, 40001}, established, 1000, 12),
     std::nullopt},
    {"ServerEndClosingWithoutListener", row(server, client, "06", 0, 0), std::nullopt},
    {"MalformedRowsAreSkipped",
     "   0: 0100007F 00000000:0000 0A\n"
     "garbage\n"
     "   1: 0100007F:1F90 zz 0A x y z w 5 0 9\n" +
         row(server, none, listening, 1000, 11),
     1000},
    {"NoRows", "", std::nullopt},
};

class TcpTable : public testing::TestWithParam<TableCase> {};

TEST_P(TcpTable, NamesTheServerEndsOwner) {
  const TableCase& c = GetParam();
  EXPECT_EQ(owner_from_tcp_table(heading + c.rows, {.server = server, .client = client}), c.owner);
}

INSTANTIATE_TEST_SUITE_P(Table, TcpTable, testing::ValuesIn(table_cases), test::CaseName());

TEST(TcpTable, TheHeadingIsNeverARow) {
  // A table whose first line would parse as a row: it is still taken for the heading.
  EXPECT_EQ(owner_from_tcp_table(row(server, none, listening, 1000, 11),
                                 {.server = server, .client = client}),
            std::nullopt);
}

}  // namespace
}  // namespace quarn::agent
