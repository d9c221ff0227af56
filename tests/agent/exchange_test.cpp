// The whole exchange against a real fake agent on loopback: the bytes sent, the record passed
// on, the descriptor read for every call, overlapping calls. How each misbehaving agent ends,
// and within which time, is the fault matrix (tests/faults/agent_faults_test.cpp); how each
// answer is judged, the response table (response_test.cpp).

#include "agent/exchange.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>

#include "agent/messages.hpp"
#include "support/descriptor_files.hpp"
#include "support/fake_agent.hpp"
#include "without_socket_diagnostics.hpp"

namespace quarn::agent {
namespace {

using namespace std::chrono_literals;
using test::AgentHome;
using test::FakeAgent;
using test::FakeAnswer;
TEST(Exchange, SendsExactlyTheRequestText) {
  const std::string upper_token =
      "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";
  FakeAgent agent(FakeAnswer::ok_record());
  AgentHome home;
  home.publish(agent.port(), test::test_node_id, upper_token);
  const std::string common = "Host: 127.0.0.1:" + std::to_string(agent.port()) +
                             "\r\nAuthorization: Bearer " + upper_token +
                             "\r\nContent-Type: application/json\r\n";

  ASSERT_TRUE(request(std::nullopt).has_value());
  ASSERT_TRUE(request(false).has_value());
  ASSERT_TRUE(request(true).has_value());

  const std::vector<std::string> received = agent.received();
  ASSERT_EQ(received.size(), 3U);
  EXPECT_EQ(received[0], "GET /v1/status HTTP/1.1\r\n" + common +
                             "Content-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(received[1], "POST /v1/access HTTP/1.1\r\n" + common +
                             "Content-Length: 17\r\nConnection: close\r\n\r\n{\"enabled\":false}");
  EXPECT_EQ(received[2], "POST /v1/access HTTP/1.1\r\n" + common +
                             "Content-Length: 16\r\nConnection: close\r\n\r\n{\"enabled\":true}");
  EXPECT_EQ(agent.connections(), 3U);  // one fresh connection per call
}

TEST(Exchange, ReturnsTheRecordWhole) {
  const Json record = {{"nodeId", test::test_node_id},
                       {"phase", "stopping"},
                       {"activeOperations", 3},
                       {"enrolled", true},
                       {"unlisted", {{"kept", true}}}};
  FakeAgent agent(FakeAnswer::ok(record));
  AgentHome home;
  home.publish(agent.port());
  const Result<Json> result = request(std::nullopt);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, record);
}

TEST(Exchange, DescriptorIsReadAnewForEveryCall) {
  FakeAgent first(FakeAnswer::ok_record("first"));
  FakeAgent second(FakeAnswer::ok_record("second"));
  AgentHome home;
  home.publish(first.port(), "first");
  ASSERT_TRUE(request(std::nullopt).has_value());
  home.publish(second.port(), "second");
  const Result<Json> result = request(std::nullopt);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->at("nodeId"), "second");
  home.remove_descriptor();
  EXPECT_EQ(request(std::nullopt).error(), messages::agent_not_running);
}

TEST(Exchange, DescriptorFailureComesFirst) {
  FakeAgent agent(FakeAnswer::ok_record());
  AgentHome home;
  home.publish_raw(test::descriptor_json(agent.port(), "short"));
  EXPECT_EQ(request(true).error(), messages::invalid_credential);
  EXPECT_EQ(agent.connections(), 0U);
}

// Our own agent, on an IPv6 socket open to IPv4, where the diagnostics cannot be asked: the
// table knows nothing of it, so its owner cannot be told and it is treated as no agent at all.
TEST(Exchange, AListenerWhoseOwnerCannotBeToldGetsNoByte) {
  FakeAgent agent(FakeAnswer::ok_record(), FakeAgent::Socket::ipv6_open_to_ipv4);
  AgentHome home;
  home.publish(agent.port());
  ASSERT_TRUE(request(std::nullopt).has_value());  // where its owner can be told, it serves

  std::optional<Result<Json>> unverified;
  ASSERT_TRUE(test::run_without_socket_diagnostics([&] { unverified = request(false); }));
  ASSERT_TRUE(unverified.has_value());
  ASSERT_FALSE(unverified->has_value());
  EXPECT_EQ(unverified->error(), messages::cannot_verify);
  EXPECT_EQ(agent.received().size(), 1U);  // the first request alone
}

TEST(Exchange, OverlappingCallsEachGetTheirOwnAnswer) {
  // The agent holds each answer back for a while and echoes the request line into it; both
  // requests must reach it before either answer comes back.
  FakeAnswer echo;
  echo.delay = 1500ms;
  echo.respond = [](std::string_view request_bytes) {
    const std::string line(request_bytes.substr(0, request_bytes.find("\r\n")));
    return FakeAnswer::ok(Json{{"nodeId", test::test_node_id}, {"line", line}}).bytes;
  };
  FakeAgent agent(echo);
  AgentHome home;
  home.publish(agent.port());

  auto status = std::async(std::launch::async, [] { return request(std::nullopt); });
  auto pause = std::async(std::launch::async, [] { return request(false); });
  EXPECT_TRUE(agent.wait_for_requests(2, 1400ms));
  const Result<Json> status_result = status.get();
  const Result<Json> pause_result = pause.get();
  ASSERT_TRUE(status_result.has_value()) << status_result.error();
  ASSERT_TRUE(pause_result.has_value()) << pause_result.error();
  EXPECT_EQ(status_result->at("line"), "GET /v1/status HTTP/1.1");
  EXPECT_EQ(pause_result->at("line"), "POST /v1/access HTTP/1.1");
}

}  // namespace
}  // namespace quarn::agent
