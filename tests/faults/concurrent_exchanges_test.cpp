// Many exchanges at once, as when the status monitor, page commands, tray actions and exit
// handling overlap: each call must get exactly its own answer, and none may wait for another.
// Also built with ThreadSanitizer (label `concurrency`).

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <latch>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "agent/exchange.hpp"
#include "answers.hpp"
#include "numbering_agent.hpp"
#include "support/descriptor_files.hpp"

namespace quarn::faults {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

constexpr std::size_t exchange_count = 200;

// Answers of very different sizes, so that answers mixed up or cut short cannot go unnoticed.
std::size_t padding_size(std::size_t serial) { return (serial * 331) % 3000; }
char padding_char(std::size_t serial) { return static_cast<char>('a' + serial % 26); }

// The agent's answer to request number `serial`: its number, what it was asked, and padding.
std::string numbered_answer(std::size_t serial, std::string_view request) {
  const std::size_t head_end = request.find("\r\n\r\n");
  const Json record = {
      {"nodeId", test::test_node_id},
      {"phase", "paused"},
      {"serial", serial},
      {"line", std::string(request.substr(0, request.find("\r\n")))},
      {"body", head_end == std::string_view::npos ? "" : std::string(request.substr(head_end + 4))},
      {"padding", std::string(padding_size(serial), padding_char(serial))},
  };
  return ok_answer(record.dump());
}

std::optional<bool> access_for(std::size_t caller) {
  switch (caller % 3) {
    case 0:
      return std::nullopt;
    case 1:
      return false;
    default:
      return true;
  }
}

TEST(ConcurrentExchanges, TwoHundredAtOnceEachGetTheirOwnAnswer) {
  // Each answer is held back a little, so that exchanges under way together meet at the agent.
  const NumberingAgent agent(numbered_answer, 200ms);
  const test::AgentHome home;
  home.publish(agent.port());

  std::vector<std::optional<Result<agent::Json>>> results(exchange_count);
  {
    // Every caller is started before any of them calls, so that they call all at once.
    std::latch all_started(static_cast<std::ptrdiff_t>(exchange_count));
    std::vector<std::jthread> callers;
    callers.reserve(exchange_count);
    for (std::size_t i = 0; i < exchange_count; ++i) {
      callers.emplace_back([&results, &all_started, i] {
        all_started.arrive_and_wait();
        results[i] = agent::request(access_for(i));
      });
    }
  }  // joined

  // Calls that waited for one another would reach the agent one at a time.
  EXPECT_GE(agent.most_held_at_once(), 2U);
  std::printf("at most %zu exchanges were held by the agent at once\n", agent.most_held_at_once());
  std::set<std::size_t> serials;
  for (std::size_t i = 0; i < exchange_count; ++i) {
    SCOPED_TRACE("caller " + std::to_string(i));
    const Result<agent::Json>& result = *results[i];
    EXPECT_TRUE(result.has_value()) << result.error();
    if (!result) continue;
    const std::optional<bool> access = access_for(i);
    EXPECT_EQ(result->at("line"), access ? "POST /v1/access HTTP/1.1" : "GET /v1/status HTTP/1.1");
    const std::string body = !access   ? ""
                             : *access ? R"({"enabled":true})"
                                       : R"({"enabled":false})";
    EXPECT_EQ(result->at("body"), body);

    const auto serial = result->at("serial").get<std::size_t>();
    EXPECT_TRUE(serials.insert(serial).second) << "answer " << serial << " arrived twice";
    EXPECT_EQ(result->at("padding"), std::string(padding_size(serial), padding_char(serial)));
  }
  EXPECT_EQ(serials.size(), exchange_count);
}

}  // namespace
}  // namespace quarn::faults
