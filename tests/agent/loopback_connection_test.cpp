/*
 * Runs LoopbackConnection against a FakeAgent on a real loopback port. One test keeps sending to a
 * peer that has closed until the failure comes back as a value; the other reads from a peer that
 * offers more than the limit and then holds the connection open.
 */
#include "agent/loopback_connection.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "agent/messages.hpp"
#include "support/fake_agent.hpp"

namespace quarn::agent {
namespace {

using namespace std::chrono_literals;
using test::FakeAgent;
using test::FakeAnswer;

TEST(LoopbackConnection, WritingToAGoneAgentFailsWithoutSigpipe) {
  // SIGPIPE at its default action would end this process on the failing send.
  struct sigaction previous {};
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ASSERT_EQ(::sigaction(SIGPIPE, &default_action, &previous), 0);

  FakeAnswer close_at_once = FakeAnswer::raw("");
  close_at_once.read_request = false;
  FakeAgent agent(close_at_once);
  auto connection = LoopbackConnection::open(agent.port(), 2s);
  ASSERT_TRUE(connection.has_value()) << connection.error();

  // The first write after the agent closed is answered with a reset; a later one fails (EPIPE).
  std::expected<void, std::string> sent;
  // `sent` starts out as success, so the loop ends at the first failed send or after 200 tries, at
  // least 2 s in all.
  for (int attempt = 0; attempt < 200 && sent.has_value(); ++attempt) {
    std::this_thread::sleep_for(10ms);
    sent = connection->send_all("GET");
  }
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error(), messages::request_failed);
  ::sigaction(SIGPIPE, &previous, nullptr);
}

TEST(LoopbackConnection, ReadingStopsAtTheLimitWithoutWaitingForTheClose) {
  // 100000 bytes exceed the limit of 65537, so the read can finish although the agent never
  // closes.
  FakeAnswer much = FakeAnswer::raw(std::string(100000, 'x'));
  much.then = FakeAnswer::Then::keep_open;
  FakeAgent agent(much);
  auto connection = LoopbackConnection::open(agent.port(), 2s);
  ASSERT_TRUE(connection.has_value());
  ASSERT_TRUE(connection->set_timeouts(3s, 3s).has_value());
  ASSERT_TRUE(connection->send_all("GET / HTTP/1.1\r\n\r\n").has_value());
  const auto received = connection->receive_until_close(65537);
  ASSERT_TRUE(received.has_value()) << received.error();
  EXPECT_EQ(received->size(), 65537U);
}

}  // namespace
}  // namespace quarn::agent
