// Faults of the descriptor file around the exchange: replaced between and during exchanges,
// and replaced by things that are not regular files, which must never make a call hang.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>

#include "agent/exchange.hpp"
#include "agent/messages.hpp"
#include "answers.hpp"
#include "support/descriptor_files.hpp"
#include "support/fake_agent.hpp"

namespace quarn::faults {
namespace {

namespace messages = agent::messages;
using namespace std::chrono_literals;
using test::AgentHome;
using test::FakeAgent;
using test::FakeAnswer;
using Clock = std::chrono::steady_clock;

constexpr std::string_view first_token =
    "1111111111111111111111111111111111111111111111111111111111111111";
constexpr std::string_view second_token =
    "2222222222222222222222222222222222222222222222222222222222222222";

// Publishes the descriptor the way an agent does it safely: a new file renamed over the old.
void replace_descriptor(const AgentHome& home, std::uint16_t port, std::string_view node_id,
                        std::string_view token) {
  const std::filesystem::path fresh = home.folder() / "local-control.json.new";
  test::write_file(fresh, test::descriptor_json(port, token, node_id));
  std::filesystem::rename(fresh, home.descriptor_path());
}

std::string node_of(const Result<agent::Json>& result) {
  return result ? result->at("nodeId").get<std::string>() : "failure: " + result.error();
}

TEST(DescriptorFaults, ReplacedBetweenTwoExchanges) {
  FakeAgent first(FakeAnswer::ok_record("first-node"));
  FakeAgent second(FakeAnswer::ok_record("second-node"));
  const AgentHome home;

  replace_descriptor(home, first.port(), "first-node", first_token);
  EXPECT_EQ(node_of(agent::request(std::nullopt)), "first-node");

  replace_descriptor(home, second.port(), "second-node", second_token);
  EXPECT_EQ(node_of(agent::request(false)), "second-node");

  // Each agent saw exactly one exchange, with the token of the descriptor it was reached by.
  ASSERT_EQ(first.received().size(), 1U);
  ASSERT_EQ(second.received().size(), 1U);
  EXPECT_NE(first.received()[0].find(first_token), std::string::npos);
  EXPECT_NE(second.received()[0].find(second_token), std::string::npos);
}

TEST(DescriptorFaults, ReplacedWhileAnExchangeIsUnderWay) {
  FakeAnswer slow = FakeAnswer::ok_record("first-node");
  slow.delay = 1s;
  FakeAgent first(slow);
  FakeAgent second(FakeAnswer::ok_record("second-node"));
  const AgentHome home;
  replace_descriptor(home, first.port(), "first-node", first_token);

  auto under_way = std::async(std::launch::async, [] { return agent::request(std::nullopt); });
  ASSERT_TRUE(first.wait_for_requests(1, 5s));
  replace_descriptor(home, second.port(), "second-node", second_token);

  // The exchange under way checks its answer against the descriptor it loaded itself.
  EXPECT_EQ(node_of(under_way.get()), "first-node");
  EXPECT_EQ(node_of(agent::request(std::nullopt)), "second-node");
}

TEST(DescriptorFaults, ReplacedByOneForAnotherNode) {
  FakeAgent agent(FakeAnswer::ok_record("first-node"));
  const AgentHome home;
  replace_descriptor(home, agent.port(), "first-node", first_token);
  ASSERT_EQ(node_of(agent::request(std::nullopt)), "first-node");

  // Same port, but another node now claims it: the agent there is not the one named.
  replace_descriptor(home, agent.port(), "second-node", first_token);
  const Result<agent::Json> result = agent::request(std::nullopt);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), messages::identity_mismatch);
}

TEST(DescriptorFaults, ReplacedBySomethingElseThenRestored) {
  FakeAgent agent(FakeAnswer::ok_record());
  const AgentHome home;
  const std::filesystem::path path = home.descriptor_path();
  const std::filesystem::path elsewhere = home.folder() / "elsewhere.json";
  test::write_file(elsewhere, test::descriptor_json(agent.port()));

  home.publish(agent.port());
  EXPECT_TRUE(agent::request(std::nullopt).has_value());

  std::filesystem::remove(path);
  std::filesystem::create_symlink(elsewhere, path);
  EXPECT_EQ(agent::request(std::nullopt).error(), messages::invalid_descriptor);

  std::filesystem::remove(path);
  EXPECT_EQ(agent::request(std::nullopt).error(), messages::agent_not_running);

  std::filesystem::create_directory(path);
  EXPECT_EQ(agent::request(std::nullopt).error(), messages::invalid_descriptor);

  std::filesystem::remove(path);
  home.publish(agent.port());
  EXPECT_TRUE(agent::request(std::nullopt).has_value());
  // Only the two good descriptors led to a connection.
  EXPECT_EQ(agent.connections(), 2U);
}

// Runs request() on its own thread and gives up waiting after `limit`; `unblock` is called
// then, so that a call stuck on the file can still end and the test report it instead of
// hanging.
Result<agent::Json> request_within(std::chrono::milliseconds limit,
                                   const std::function<void()>& unblock, double& elapsed) {
  const auto start = Clock::now();
  auto call = std::async(std::launch::async, [] { return agent::request(std::nullopt); });
  if (call.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << "request() did not return within " << limit.count() << " ms";
    unblock();
  }
  Result<agent::Json> result = call.get();
  elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  return result;
}

TEST(DescriptorFaults, FifoDoesNotHang) {
  const AgentHome home;
  const std::string path = home.descriptor_path().string();
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);

  double elapsed = 0;
  const Result<agent::Json> result = request_within(
      5s,
      [&] {
        // A writer that opens and closes at once releases a reader waiting in open() or read().
        const int writer = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
      },
      elapsed);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), messages::invalid_descriptor);
  EXPECT_LT(elapsed, 2.5);
}

TEST(DescriptorFaults, SocketIsRefused) {
  const AgentHome home;
  const std::string path = home.descriptor_path().string();
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
      << std::strerror(errno);
  ASSERT_EQ(::listen(listener, 1), 0);

  double elapsed = 0;
  const Result<agent::Json> result = request_within(
      5s, [] {}, elapsed);
  ::close(listener);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), messages::invalid_descriptor);
}

}  // namespace
}  // namespace quarn::faults
