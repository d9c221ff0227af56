// Another local user ("nobody") listening on the descriptor's port, as after our agent ended
// without removing its descriptor, or with a descriptor that is not ours: the exchange treats it
// as no agent at all. Not one byte reaches that listener, least of all the token, and its answer
// (a perfect status record) is never taken, whether request() runs in this process or through
// quarnctl.

#include "support/foreign_listener.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "agent/exchange.hpp"
#include "agent/messages.hpp"
#include "agent/response.hpp"
#include "agent/unique_fd.hpp"
#include "answers.hpp"
#include "support/case_name.hpp"
#include "support/descriptor_files.hpp"
#include "support/fake_agent.hpp"
#include "support/process_runner.hpp"

namespace quarn::faults {
namespace {

namespace messages = agent::messages;
using test::ForeignListener;

// A valid credential that appears nowhere else.
constexpr std::string_view canary_token =
    "9b1f4c0e7a2d5e8f3c6b9a0d1e4f7a2b5c8d0e3f6a9b2c5d8e1f4a7b0c3d6e9f";

const std::optional<bool> every_access[] = {std::nullopt, false, true};

const char* access_name(std::optional<bool> access) {
  return access ? (*access ? "allow" : "pause") : "status";
}

class ForeignPeer : public testing::Test {
 protected:
  void SetUp() override {
    QUARN_NEEDS_ANOTHER_USER();
    // The answer is one request() would take from our own agent: only its owner is wrong.
    ASSERT_TRUE(agent::process_response(ok_answer(), test::test_node_id).has_value());
  }

  void publish_for(const ForeignListener& listener) const {
    home_.publish(listener.port(), test::test_node_id, canary_token);
  }

  test::AgentHome home_;
};

// What the listener took in: one entry per connection, each without a byte.
void expect_connections_without_a_byte(ForeignListener& listener, std::size_t count) {
  const std::optional<std::vector<std::string>> received = listener.finish();
  ASSERT_TRUE(received.has_value()) << "the other user's listener failed";
  ASSERT_EQ(received->size(), count) << "every exchange reached the listener";
  for (const std::string& bytes : *received) EXPECT_EQ(bytes, "");
}

// Whether or not the other user's process has taken the connection in yet.
struct ListenerCase {
  const char* name;
  ForeignListener::Mode mode;
};

void PrintTo(const ListenerCase& row, std::ostream* out) { *out << row.name; }

const ListenerCase listener_cases[] = {
    {"Answering", ForeignListener::Mode::answer},
    {"NotAcceptingYet", ForeignListener::Mode::queue},
};

class ForeignListenerKind : public ForeignPeer, public testing::WithParamInterface<ListenerCase> {};

TEST_P(ForeignListenerKind, IsNeverTaken) {
  ForeignListener listener(ok_answer(), GetParam().mode);
  publish_for(listener);
  for (const std::optional<bool> access : every_access) {
    SCOPED_TRACE(access_name(access));
    const Result<agent::Json> result = agent::request(access);
    ASSERT_FALSE(result.has_value()) << result->dump();
    EXPECT_EQ(result.error(), messages::cannot_verify);
  }
  expect_connections_without_a_byte(listener, std::size(every_access));
}

INSTANTIATE_TEST_SUITE_P(Table, ForeignListenerKind, testing::ValuesIn(listener_cases),
                         test::CaseName());

// quarnctl ends with its failure output (checked in tests/quarnctl); here: no byte is sent.
TEST_F(ForeignPeer, IsNeverTakenThroughQuarnctl) {
  ForeignListener listener(ok_answer());
  publish_for(listener);
  for (const char* command : {"status", "pause", "allow"}) {
    SCOPED_TRACE(command);
    const test::ProcessResult run =
        test::run_process({QUARN_QUARNCTL, command}, {{"QUARN_HOME", home_.folder().string()}});
    EXPECT_EQ(run.exit_code, 1) << run.err;
  }
  expect_connections_without_a_byte(listener, 3);
}

// The listener does take in what a client sends: the tests above would prove nothing otherwise.
TEST_F(ForeignPeer, RecordsWhatAnUncheckedClientSends) {
  ForeignListener listener(ok_answer());
  const std::string request = "GET /v1/status HTTP/1.1\r\nAuthorization: Bearer " +
                              std::string(canary_token) + "\r\nContent-Length: 0\r\n\r\n";
  {
    agent::UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(listener.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address),
              0);
    ASSERT_EQ(::send(client.get(), request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    char byte = 0;
    ASSERT_EQ(::recv(client.get(), &byte, 1, 0), 1) << "the listener answers";
  }
  const std::optional<std::vector<std::string>> received = listener.finish();
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(*received, std::vector<std::string>{request});
}

// Our own agent's descriptor is refused when another user owns the file: the port it names,
// even one of our own, is never connected to.
TEST(ForeignDescriptor, IsNeverFollowed) {
  QUARN_NEEDS_ANOTHER_USER();
  test::FakeAgent ours(test::FakeAnswer::ok_record());
  test::AgentHome home;
  home.publish(ours.port(), test::test_node_id, canary_token);
  ASSERT_TRUE(agent::request(std::nullopt).has_value()) << "our agent answers";
  ASSERT_EQ(::chown(home.descriptor_path().c_str(), test::another_user, test::another_user), 0);

  for (const std::optional<bool> access : every_access) {
    SCOPED_TRACE(access_name(access));
    const Result<agent::Json> result = agent::request(access);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), messages::invalid_descriptor);
  }
  EXPECT_EQ(ours.connections(), 1U);
}

}  // namespace
}  // namespace quarn::faults
