// The whole exchange against a real fake agent on loopback: bytes sent, every limit, and the
// failure message of each step.

#include "agent/exchange.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "agent/messages.hpp"
#include "support/case_name.hpp"
#include "support/descriptor_files.hpp"
#include "support/fake_agent.hpp"

namespace quarn::agent {
namespace {

using namespace std::chrono_literals;
using test::AgentHome;
using test::FakeAgent;
using test::FakeAnswer;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string record_body(std::string_view phase = "paused") {
  return R"({"nodeId":")" + std::string(test::test_node_id) + R"(","phase":")" +
         std::string(phase) + R"("})";
}

// A 200 answer of exactly `size` bytes (padding in the body's trailing white space).
std::string answer_of_size(std::size_t size) {
  const std::string head = "HTTP/1.1 200 OK\r\n\r\n";
  const std::string body = record_body();
  return head + body + std::string(size - head.size() - body.size(), ' ');
}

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

TEST(Exchange, StalePortCannotBeVerified) {
  AgentHome home;
  home.publish(test::unused_loopback_port());
  EXPECT_EQ(request(std::nullopt).error(), messages::cannot_verify);
}

TEST(Exchange, ConnectGivesUpAfterTwoSeconds) {
  test::UnansweredListener listener;
  AgentHome home;
  home.publish(listener.port());
  const auto start = Clock::now();
  EXPECT_EQ(request(std::nullopt).error(), messages::cannot_verify);
  const double elapsed = seconds_since(start);
  EXPECT_GE(elapsed, 1.9);
  EXPECT_LT(elapsed, 5.0);
}

// Answers that fail or succeed by how the bytes arrive, and how long each wait may take.
struct TimingCase {
  const char* name;
  std::optional<bool> access;
  FakeAnswer answer;
  std::string_view failure;  // empty: success
  double at_least;           // seconds the call must take at least
  double below;              // and less than (generous slack)
};

FakeAnswer delayed(std::chrono::milliseconds delay) {
  FakeAnswer answer = FakeAnswer::ok_record();
  answer.delay = delay;
  return answer;
}
FakeAnswer dripped() {
  // Five chunks 900 ms apart: 3.6 s in all, but no single wait reaches 3 s.
  FakeAnswer answer = FakeAnswer::ok_record();
  answer.drip_chunk = answer.bytes.size() / 4;
  answer.drip_interval = 900ms;
  return answer;
}
FakeAnswer kept_open(std::string bytes) {
  FakeAnswer answer = FakeAnswer::raw(std::move(bytes));
  answer.then = FakeAnswer::Then::keep_open;
  return answer;
}
FakeAnswer reset_without_answer() {
  FakeAnswer answer;
  answer.silent = true;
  answer.then = FakeAnswer::Then::reset;
  return answer;
}

std::vector<TimingCase> timing_cases() {
  const std::string complete = "HTTP/1.1 200 OK\r\n\r\n" + record_body();
  return {
      {"StatusStall", std::nullopt, FakeAnswer::stall(), messages::response_unavailable, 2.9, 8},
      {"PauseStall", false, FakeAnswer::stall(), messages::response_unavailable, 2.9, 8},
      {"AllowStall", true, FakeAnswer::stall(), messages::response_unavailable, 24.9, 32},
      {"PauseAnswersAfterFourSeconds", false, delayed(4s), messages::response_unavailable, 2.9, 8},
      {"AllowAnswersAfterFourSeconds", true, delayed(4s), "", 3.9, 10},
      {"DripWithinEachWait", std::nullopt, dripped(), "", 3.5, 10},
      {"CompleteButKeptOpen", std::nullopt, kept_open(complete), messages::response_unavailable,
       2.9, 8},
      {"ResetBeforeAnswer", std::nullopt, reset_without_answer(), messages::response_unavailable, 0,
       2.5},
      {"ClosedWithoutAnswer", std::nullopt, FakeAnswer::raw(""), messages::invalid_response, 0,
       2.5},
      {"Exactly65536ThenClose", std::nullopt, FakeAnswer::raw(answer_of_size(65536)), "", 0, 2.5},
      {"Exactly65537ThenClose", std::nullopt, FakeAnswer::raw(answer_of_size(65537)),
       messages::response_too_large, 0, 2.5},
      // Kept open after 70000 bytes: waiting for the close would end in a receive timeout.
      {"TooLargeStopsReadingAt65537", std::nullopt, kept_open(answer_of_size(70000)),
       messages::response_too_large, 0, 2.5},
      {"Refused", false, FakeAnswer::raw("HTTP/1.1 401 Unauthorized\r\n\r\n{}"),
       messages::agent_refused, 0, 2.5},
      {"OtherNode", std::nullopt, FakeAnswer::ok_record("someone-else"),
       messages::identity_mismatch, 0, 2.5},
  };
}

class ExchangeTiming : public testing::TestWithParam<TimingCase> {};

TEST_P(ExchangeTiming, EndsAsItShould) {
  const TimingCase& c = GetParam();
  FakeAgent agent(c.answer);
  AgentHome home;
  home.publish(agent.port());
  const auto start = Clock::now();
  const Result<Json> result = request(c.access);
  const double elapsed = seconds_since(start);
  if (c.failure.empty()) {
    ASSERT_TRUE(result.has_value()) << result.error();
  } else {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.failure);
  }
  EXPECT_GE(elapsed, c.at_least);
  EXPECT_LT(elapsed, c.below);
}

INSTANTIATE_TEST_SUITE_P(Table, ExchangeTiming, testing::ValuesIn(timing_cases()),
                         test::CaseName());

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
