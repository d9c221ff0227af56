// The bearer token is a secret, and what an agent sends is not to be trusted: a canary token
// in the descriptor, and canary text in every misbehaving answer, must never show up in a
// failure message, a result, or anything written to standard error, whether request() is
// called in this process or through quarnctl.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/exchange.hpp"
#include "agent/messages.hpp"
#include "answers.hpp"
#include "support/case_name.hpp"
#include "support/descriptor_files.hpp"
#include "support/fake_agent.hpp"
#include "support/process_runner.hpp"
#include "support/stderr_capture.hpp"

namespace quarn::faults {
namespace {

namespace messages = agent::messages;
using test::FakeAnswer;
using test::StderrCapture;

// A valid credential that appears nowhere else.
constexpr std::string_view canary_token =
    "5ec4e7bcb05afbc057dd283f5ed28438a114608e38e1f7dd929193eee85696a7";
// Text an agent slips into its answers.
constexpr std::string_view agent_canary = "AGENT-CANARY-7f3d9e";

std::string lower(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

// Whether `text` holds the token, either end of it, or the agent's canary, in any letter case.
bool leaks(std::string_view text) {
  const std::string haystack = lower(text);
  for (const std::string_view needle :
       {canary_token, canary_token.substr(0, 16), canary_token.substr(48)}) {
    if (haystack.find(lower(needle)) != std::string::npos) return true;
  }
  return haystack.find(lower(agent_canary)) != std::string::npos;
}

struct CanaryCase {
  std::string name;
  std::optional<FakeAnswer> answer;  // none: nothing listens on the descriptor's port
  std::string_view failure;          // empty: success
  std::string descriptor = {};       // empty: a good descriptor with the canary token
};

void PrintTo(const CanaryCase& row, std::ostream* out) { *out << row.name; }

std::string descriptor_with(std::string_view version, std::string_view token,
                            std::string_view tail = "") {
  return R"({"version":)" + std::string(version) + R"(,"port":1,"token":")" + std::string(token) +
         R"(","nodeId":")" + std::string(test::test_node_id) + "\"}" + std::string(tail);
}

std::vector<CanaryCase> cases() {
  const std::string canary(agent_canary);
  const std::string record_with_extra = R"({"nodeId":")" + std::string(test::test_node_id) +
                                        R"(","phase":"paused","note":"agent text is passed on"})";
  return {
      {"Success", FakeAnswer::raw(ok_answer(record_with_extra)), ""},
      {"RefusedWithReason", FakeAnswer::raw(answer("HTTP/1.1 401 " + canary, "{}")),
       messages::agent_refused},
      {"OtherNode", FakeAnswer::raw(ok_answer(record_body(canary))), messages::identity_mismatch},
      {"NotJson", FakeAnswer::raw(ok_answer(canary)), messages::invalid_status},
      {"NonUtf8", FakeAnswer::raw(ok_answer("\xFF" + canary)), messages::invalid_response},
      {"NoBlankLine", FakeAnswer::raw("HTTP/1.1 200 " + canary + "\r\n" + canary),
       messages::invalid_response},
      {"TooLarge", FakeAnswer::raw(ok_answer(std::string(70000, 'x') + canary)),
       messages::response_too_large},
      {"Reset", reset_after("HTTP/1.1 200 " + canary), messages::response_unavailable},
      {"NothingListening", std::nullopt, messages::cannot_verify},
      {"DescriptorWithTrailingText", std::nullopt, messages::invalid_descriptor,
       descriptor_with("1", canary_token, " trailing")},
      {"TokenOneShort", std::nullopt, messages::invalid_credential,
       descriptor_with("1", canary_token.substr(1))},
      {"TokenOneLong", std::nullopt, messages::invalid_credential,
       descriptor_with("1", std::string(canary_token) + "0")},
      {"VersionTwo", std::nullopt, messages::invalid_credential,
       descriptor_with("2", canary_token)},
  };
}

class Canary : public testing::TestWithParam<CanaryCase> {
 protected:
  void SetUp() override {
    const CanaryCase& row = GetParam();
    if (row.answer) agent_.emplace(*row.answer);
    const std::uint16_t port = agent_ ? agent_->port() : test::unused_loopback_port();
    if (row.descriptor.empty()) {
      home_.publish(port, test::test_node_id, canary_token);
    } else {
      home_.publish_raw(row.descriptor);
    }
  }

  // The canary must have reached the agent, or its absence elsewhere would prove nothing.
  void expect_token_sent() const {
    if (!agent_) return;
    for (const std::string& request : agent_->received()) {
      EXPECT_NE(request.find("Authorization: Bearer " + std::string(canary_token)),
                std::string::npos);
    }
  }

  std::optional<test::FakeAgent> agent_;
  test::AgentHome home_;
};

TEST_P(Canary, NeverInResultMessageOrStandardError) {
  const CanaryCase& row = GetParam();
  for (const std::optional<bool> access :
       {std::optional<bool>(), std::optional<bool>(false), std::optional<bool>(true)}) {
    SCOPED_TRACE(access ? (*access ? "allow" : "pause") : "status");
    StderrCapture capture;
    const Result<agent::Json> result = agent::request(access);
    const std::string written = capture.finish();

    EXPECT_EQ(written, "") << "nothing is logged";
    if (row.failure.empty()) {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_FALSE(leaks(result->dump()));
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), row.failure);
      EXPECT_FALSE(leaks(result.error()));
    }
  }
  expect_token_sent();
}

// quarnctl prints the record or the message request() gives (its failure output is checked in
// tests/quarnctl); here only that neither carries the canary.
TEST_P(Canary, NeverInQuarnctlOutput) {
  const CanaryCase& row = GetParam();
  for (const char* command : {"status", "pause", "allow"}) {
    SCOPED_TRACE(command);
    const test::ProcessResult run =
        test::run_process({QUARN_QUARNCTL, command}, {{"QUARN_HOME", home_.folder().string()}});
    EXPECT_EQ(run.exit_code, row.failure.empty() ? 0 : 1) << run.err;
    EXPECT_FALSE(leaks(run.out)) << run.out;
    EXPECT_FALSE(leaks(run.err)) << run.err;
  }
  expect_token_sent();
}

INSTANTIATE_TEST_SUITE_P(Answers, Canary, testing::ValuesIn(cases()), test::CaseName());

}  // namespace
}  // namespace quarn::faults
