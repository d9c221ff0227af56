// The fault matrix: one row per way an agent can misbehave on the wire (how and when its bytes
// arrive, or do not), each with the exact outcome of request() and, where a time limit is what
// the row is about, the time it takes. What the bytes say, once they are all in, is judged by
// process_response; its table is tests/agent/response_test.cpp.
//
// Every row runs twice, over the loopback port and over the agent's local socket, which must
// keep the same limits. Each is its own test, so ctest runs the slow rows (the ones that wait
// out a receive timeout) side by side.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "agent/exchange.hpp"
#include "agent/messages.hpp"
#include "answers.hpp"
#include "silent_listener.hpp"
#include "support/descriptor_files.hpp"
#include "support/fake_agent.hpp"
#include "support/loopback_listener.hpp"

namespace quarn::faults {
namespace {

namespace messages = agent::messages;
using namespace std::chrono_literals;
using test::FakeAnswer;
using Clock = std::chrono::steady_clock;

// What listens on the descriptor's port.
enum class Peer {
  fake_agent,   // the fake agent, playing the row's answer
  never_reads,  // connections complete, but nobody accepts or reads them
  no_listener,  // nothing: a stale descriptor
  unanswered,   // a listener whose full queue leaves the connect unanswered
};

// How long the call must take, in seconds, where that is the behaviour under test. The upper
// end leaves room for sanitizers and a busy machine.
struct Bound {
  double at_least;
  double below;
};

constexpr Bound receive_timeout_bound{2.9, 8.0};  // one 3 s wait for data, then the failure
constexpr Bound connect_timeout_bound{1.9, 6.0};  // the 2 s connect limit
constexpr Bound before_any_timeout{0.0, 2.5};     // ends by itself, not by a timeout

struct FaultCase {
  std::string name;
  std::optional<bool> access;
  Peer peer;
  FakeAnswer answer;
  std::string_view failure;    // empty: the call succeeds
  std::optional<Bound> bound;  // checked only where set
  std::string record = {};     // on success, the JSON the record must equal (default: usual)
};

void PrintTo(const FaultCase& row, std::ostream* out) { *out << row.name; }

FaultCase fails(std::string name, FakeAnswer answer, std::string_view failure,
                std::optional<Bound> bound = std::nullopt) {
  return {std::move(name), std::nullopt, Peer::fake_agent, std::move(answer), failure, bound};
}
FaultCase succeeds(std::string name, FakeAnswer answer, std::optional<Bound> bound = {},
                   std::string record = record_body()) {
  return {std::move(name), std::nullopt,     Peer::fake_agent, std::move(answer), "",
          bound,           std::move(record)};
}
FaultCase with_access(FaultCase row, bool access) {
  row.access = access;
  return row;
}
FaultCase peer_case(std::string name, Peer peer, std::string_view failure, Bound bound) {
  return {std::move(name), std::nullopt, peer, FakeAnswer{}, failure, bound};
}

std::vector<FaultCase> timing_rows() {
  const std::string complete = ok_answer();
  const std::string head_only = complete.substr(0, complete.find("\r\n\r\n") + 4);
  return {
      fails("StallBeforeAnswering", FakeAnswer::stall(), messages::response_unavailable,
            receive_timeout_bound),
      with_access(fails("StallBeforeAnsweringPause", FakeAnswer::stall(),
                        messages::response_unavailable, receive_timeout_bound),
                  false),
      fails("StallMidStatusLine", kept_open("HTTP/1.1 2"), messages::response_unavailable,
            receive_timeout_bound),
      fails("StallMidHead", kept_open("HTTP/1.1 200 OK\r\nContent-Ty"),
            messages::response_unavailable, receive_timeout_bound),
      fails("StallMidBody", kept_open(complete.substr(0, complete.size() - 5)),
            messages::response_unavailable, receive_timeout_bound),
      fails("KeepOpenAfterCompleteAnswer", kept_open(complete), messages::response_unavailable,
            receive_timeout_bound),
      // Three parts 2 s apart: 4 s in all, longer than the 3 s receive timeout, but no single
      // wait for data reaches it. The gaps leave a busy machine a whole second of slack.
      succeeds("DripUnderTheReceiveTimeout", dripped(complete, 3, 2000ms), Bound{3.9, 12.0}),
      // Gaps of 4 s end the pause after one 3 s wait, and are within the 25 s wait when allowing.
      with_access(fails("DripBeyondTheReceiveTimeout", dripped(complete, 2, 4000ms),
                        messages::response_unavailable, receive_timeout_bound),
                  false),
      with_access(succeeds("DripWithinTheAllowReceiveTimeout", dripped(complete, 2, 4000ms),
                           Bound{3.9, 12.0}),
                  true),
      peer_case("AcceptsAndNeverReads", Peer::never_reads, messages::response_unavailable,
                receive_timeout_bound),
      peer_case("NothingListening", Peer::no_listener, messages::cannot_verify, before_any_timeout),
      peer_case("ConnectNeverAnswered", Peer::unanswered, messages::cannot_verify,
                connect_timeout_bound),
      // A reset is noticed when it arrives, not when a timeout runs out.
      fails("ResetBeforeTheRequestIsRead", reset_on_arrival(), messages::response_unavailable,
            before_any_timeout),
      fails("ResetAfterReadingTheRequest", reset_after(""), messages::response_unavailable,
            before_any_timeout),
      fails("ResetMidStatusLine", reset_after("HTTP/1."), messages::response_unavailable,
            before_any_timeout),
      fails("ResetMidHead", reset_after("HTTP/1.1 200 OK\r\nContent-Type: appl"),
            messages::response_unavailable, before_any_timeout),
      fails("ResetAfterTheHead", reset_after(head_only), messages::response_unavailable,
            before_any_timeout),
      fails("ResetMidBody", reset_after(complete.substr(0, complete.size() - 5)),
            messages::response_unavailable, before_any_timeout),
      fails("ResetAfterCompleteAnswer", reset_after(complete), messages::response_unavailable,
            before_any_timeout),
  };
}

// Closed by the agent: judged at once, whatever it sent.
std::vector<FaultCase> size_rows() {
  return {
      fails("ClosedWithoutAnyByte", FakeAnswer::raw(""), messages::invalid_response,
            before_any_timeout),
      succeeds("Exactly65536Bytes", FakeAnswer::raw(ok_answer_of_size(65536)), before_any_timeout),
      fails("Exactly65537Bytes", FakeAnswer::raw(ok_answer_of_size(65537)),
            messages::response_too_large, before_any_timeout),
      // Kept open after the excess: the call must stop at byte 65537, not wait for a close.
      fails("TooLargeAndKeptOpen", kept_open(ok_answer_of_size(200000)),
            messages::response_too_large, before_any_timeout),
  };
}

std::vector<FaultCase> all_rows() {
  std::vector<FaultCase> rows;
  for (auto part : {timing_rows(), size_rows()}) {
    for (FaultCase& row : part) rows.push_back(std::move(row));
  }
  return rows;
}

// How the descriptor leads to the agent.
enum class Way { port, local_socket };

void PrintTo(Way way, std::ostream* out) { *out << (way == Way::port ? "port" : "local socket"); }

constexpr std::string_view socket_name = "local-control.sock";

// Whatever the row says listens where the descriptor leads: on its port, or on the local socket
// it names in `folder` (the port then has no listener).
class PeerUnderTest {
 public:
  PeerUnderTest(const FaultCase& row, Way way, const std::filesystem::path& folder) {
    if (way == Way::local_socket) {
      start_on_socket(row, folder / socket_name);
      return;
    }
    switch (row.peer) {
      case Peer::fake_agent:
        port_ = fake_agent_.emplace(row.answer).port();
        break;
      case Peer::never_reads:
        port_ = silent_.emplace().port();
        break;
      case Peer::no_listener:
        port_ = test::unused_loopback_port();
        break;
      case Peer::unanswered:
        port_ = unanswered_.emplace().port();
        break;
    }
  }
  ~PeerUnderTest() {
    if (never_reads_ >= 0) ::close(never_reads_);
  }
  PeerUnderTest(const PeerUnderTest&) = delete;
  PeerUnderTest& operator=(const PeerUnderTest&) = delete;

  // The descriptor that leads to this peer.
  [[nodiscard]] std::string descriptor() const {
    if (!on_socket_) return test::descriptor_json(port_);
    nlohmann::ordered_json text = nlohmann::ordered_json::parse(test::descriptor_json(port_));
    text["socket"] = std::string(socket_name);
    return text.dump();
  }

 private:
  void start_on_socket(const FaultCase& row, const std::filesystem::path& socket) {
    on_socket_ = true;
    port_ = test::unused_loopback_port();
    switch (row.peer) {
      case Peer::fake_agent:
        fake_agent_.emplace(row.answer, socket);
        break;
      case Peer::never_reads:
        // Queued connections complete and take a small request; nobody accepts them.
        never_reads_ = test::listen_on_local_socket(socket, 16);
        break;
      case Peer::no_listener:
        ::close(test::listen_on_local_socket(socket, 1));  // the socket file stays, unserved
        break;
      case Peer::unanswered:
        unanswered_.emplace(socket);
        break;
    }
  }

  std::optional<test::FakeAgent> fake_agent_;
  std::optional<SilentListener> silent_;
  std::optional<test::UnansweredListener> unanswered_;
  int never_reads_ = -1;
  bool on_socket_ = false;
  std::uint16_t port_ = 0;
};

class AgentFaults : public testing::TestWithParam<std::tuple<FaultCase, Way>> {};

TEST_P(AgentFaults, EndsWithTheExactOutcome) {
  const auto& [row, way] = GetParam();
  const test::AgentHome home;
  const PeerUnderTest peer(row, way, home.folder());
  home.publish_raw(peer.descriptor());

  const auto start = Clock::now();
  const Result<agent::Json> result = agent::request(row.access);
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

  if (row.failure.empty()) {
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, nlohmann::json::parse(row.record)) << "the record must arrive unchanged";
  } else {
    ASSERT_FALSE(result.has_value()) << result->dump();
    EXPECT_EQ(result.error(), row.failure);
  }
  if (row.bound) {
    EXPECT_GE(elapsed, row.bound->at_least);
    EXPECT_LT(elapsed, row.bound->below);
  }
}

// A local socket has no reset: an agent that aborts after reading the request only closes it,
// which is judged by what it sent (the rows of size_rows). Aborting with the request unread
// resets it as on TCP.
bool happens_on(const FaultCase& row, Way way) {
  return way == Way::port || row.answer.then != FakeAnswer::Then::reset || !row.answer.read_request;
}

std::vector<std::tuple<FaultCase, Way>> every_way() {
  std::vector<std::tuple<FaultCase, Way>> cases;
  for (const Way way : {Way::port, Way::local_socket}) {
    for (const FaultCase& row : all_rows()) {
      if (happens_on(row, way)) cases.emplace_back(row, way);
    }
  }
  return cases;
}

std::string case_name(const testing::TestParamInfo<std::tuple<FaultCase, Way>>& info) {
  const auto& [row, way] = info.param;
  return row.name + (way == Way::port ? "OnThePort" : "OnTheLocalSocket");
}

INSTANTIATE_TEST_SUITE_P(Matrix, AgentFaults, testing::ValuesIn(every_way()), case_name);

}  // namespace
}  // namespace quarn::faults
