/*
 * Tests how one monitor cycle turns the agent's answer to a status query into an event for the
 * page and a line of text for a menu item, and how the started monitor repeats that cycle. The
 * table tests and the fixture tests call the cycle directly, so its results can be checked as soon
 * as it returns. The last two tests start the real loop in isolation and follow it from outside,
 * by waiting on counts of requests, events and text changes. In those, a result may be read only
 * after waiting for the count that proves it has happened.
 */
#include "app/monitor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app_test_support.hpp"
#include "fake/running_app.hpp"
#include "support/case_name.hpp"
#include "support/descriptor_files.hpp"

namespace quarn::app::test_support {
namespace {

using shell::fake::RunningApp;

TEST(StatusLine, FollowsTheOutcomeOfTheQuery) {
  struct Case {
    Result<agent::Json> outcome;
    std::string line;
  };
  // A string phase goes into the line unchanged, whatever its case or length, so an empty one
  // leaves just "Access: ". A missing or non-string phase, such as 0 or an object, gives
  // "unknown". Any error gives "unverified" and its text is dropped.
  const Case cases[] = {
      {record_with({{"phase", "ready"}}), "Access: ready"},
      {record_with({{"phase", "paused"}}), "Access: paused"},
      {record_with({{"phase", "Paused"}}), "Access: Paused"},
      {record_with({{"phase", "weird phase \u00e9"}}), "Access: weird phase \u00e9"},
      {record_with({{"phase", ""}}), "Access: "},
      {record_with(Json::object()), "Access: unknown"},
      {record_with({{"phase", 0}}), "Access: unknown"},
      {record_with({{"phase", nullptr}}), "Access: unknown"},
      {record_with({{"phase", {{"name", "paused"}}}}), "Access: unknown"},
      {std::unexpected(std::string("Quarn agent is not running")), "Access: unverified"},
      {std::unexpected(std::string("Local agent identity mismatch")), "Access: unverified"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outcome ? c.outcome->dump() : c.outcome.error());
    EXPECT_EQ(status_line(c.outcome), c.line);
  }
}

// Each test starts with a published agent that answers "ready" and a running app; tests that need
// something else change the answer or remove the descriptor first.
class MonitorCycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home.publish(agent.port());
    // A fatal failure here makes GoogleTest skip the test body, so no test goes on to use a null
    // status_item.
    ASSERT_TRUE(fake.wait_until_ready(5s));
    status_item = make_item(fake, "status", "Access: checking\u2026");
    ASSERT_NE(status_item, nullptr);
  }

  test::AgentHome home;
  test::FakeAgent agent{answer_with({{"phase", "ready"}})};
  RunningApp running{{}, shell::fake::context_with_main_window(), {}};
  // Refers into running, so it must be declared after it: members are initialised in declaration
  // order.
  shell::fake::FakeApp& fake = running.fake();
  std::shared_ptr<shell::fake::FakeMenuItem> status_item;
};

struct Cycle {
  const char* name;
  bool answers;  // false: no descriptor, the agent is not running
  test::FakeAnswer answer;
  std::string event;
  // Compared only when event is not "quarn-status"; the other rows leave it as a null Json().
  Json payload;  // for "quarn-error"; "quarn-status" carries the agent's record
  std::string line;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in place
// of its raw bytes.
void PrintTo(const Cycle& row, std::ostream* out) { *out << row.name; }

// Adding the parameter interface to the existing fixture lets TEST_P reuse the same set-up that
// the TEST_F cases run.
class MonitorCycleTableTest : public MonitorCycleTest,
                              public ::testing::WithParamInterface<Cycle> {};

TEST_P(MonitorCycleTableTest, EmitsOneEventAndSetsTheStatusLineOnce) {
  const auto& row = GetParam();
  agent.set_answer(row.answer);
  // Undoes the publish from SetUp. The row's answer is then never sent, which is why
  // "agent_not_running" can carry any answer.
  if (!row.answers) home.remove_descriptor();

  monitor_cycle(fake, *status_item);

  auto events = fake.events().items();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, row.event);
  if (row.event == "quarn-status") {
    // The answer is a raw HTTP response, so the body starts after the blank line: with the
    // separator found at 90, the JSON begins at 90 + 4 = 94. Comparing with it shows the record
    // reaches the page whole, "extra" included.
    auto sent = Json::parse(row.answer.bytes.substr(row.answer.bytes.find("\r\n\r\n") + 4));
    EXPECT_EQ(events[0].payload, sent);
  } else {
    EXPECT_EQ(events[0].payload, row.payload);
  }
  // set_text returned only once the main thread had made the change.
  EXPECT_EQ(status_item->text_changes().items(), std::vector<std::string>{row.line});
  EXPECT_EQ(status_item->text(), row.line);
  // One cycle makes exactly one status query, with no retry after a refusal, and none when there
  // is no descriptor.
  EXPECT_EQ(asked(agent),
            row.answers ? std::vector<Asked>{Asked::status_query} : std::vector<Asked>{});
}

INSTANTIATE_TEST_SUITE_P(
    Monitor, MonitorCycleTableTest,
    ::testing::Values(Cycle{"ready", true, answer_with({{"phase", "ready"}, {"extra", {1, 2}}}),
                            "quarn-status", Json(), "Access: ready"},
                      Cycle{"phase_differs_in_case", true, answer_with({{"phase", "Paused"}}),
                            "quarn-status", Json(), "Access: Paused"},
                      Cycle{"phase_missing", true, answer_with({{"enabled", false}}),
                            "quarn-status", Json(), "Access: unknown"},
                      Cycle{"phase_a_number", true, answer_with({{"phase", 0}}), "quarn-status",
                            Json(), "Access: unknown"},
                      Cycle{"refused", true, refusal(), "quarn-error",
                            Json("Local agent refused the request"), "Access: unverified"},
                      Cycle{"agent_not_running", false, refusal(), "quarn-error",
                            Json("Quarn agent is not running"), "Access: unverified"}),
    test::CaseName());

// Two cycles with the same answer must leave two entries in text_changes: the cycle does not
// compare the new line with the old one.
TEST_F(MonitorCycleTest, SetsTheLineEveryCycleEvenWhenItIsUnchanged) {
  monitor_cycle(fake, *status_item);
  monitor_cycle(fake, *status_item);
  EXPECT_EQ(status_item->text_changes().items(),
            (std::vector<std::string>{"Access: ready", "Access: ready"}));
  EXPECT_EQ(fake.events().size(), 2u);
}

// Once the loop has stopped, emit fails as it does in the product; the cycle still sets the line
// (here one whose own queue runs on this thread).
TEST_F(MonitorCycleTest, AFailedEmitStillSetsTheLine) {
  fake.stop();
  // The loop must have ended before the cycle runs, or emit could still succeed; the probe below
  // confirms that it fails.
  ASSERT_EQ(running.wait_for_end(5s), std::optional<int>(shell::fake::stopped_without_exit));
  ASSERT_FALSE(fake.emit("probe", nullptr));
  // The fixture's item depends on the app's main thread, which has ended by now, so this item gets
  // a queue bound to the calling thread.
  auto queue = shell::fake::EventLoop::create();
  queue->bind_to_this_thread();
  shell::fake::FakeMenuItem line(queue, "status", "Access: checking\u2026", true);
  monitor_cycle(fake, line);
  EXPECT_EQ(fake.events().size(), 0u);
  EXPECT_EQ(line.text(), "Access: ready");
}

TEST_F(MonitorCycleTest, TheObserverSeesTheAnswerAfterTheCycleHasReportedIt) {
  agent.set_answer(answer_with({{"phase", "active"}}));
  std::vector<Result<agent::Json>> seen;
  std::string line_then;
  std::size_t events_then = 0;
  // The observer copies the line and the event count while it runs. Checking them only after the
  // cycle returned would not show that both were already in place when it was called.
  monitor_cycle(fake, *status_item, [&](const Result<agent::Json>& outcome) {
    seen.push_back(outcome);
    line_then = status_item->text();
    events_then = fake.events().size();
  });
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_TRUE(seen[0].has_value());
  EXPECT_EQ(*seen[0], fake.events().items()[0].payload);
  EXPECT_EQ(line_then, "Access: active");
  EXPECT_EQ(events_then, 1u);

  // The observer is called for a failed query too, and receives the same error text that the page
  // gets.
  home.remove_descriptor();
  monitor_cycle(fake, *status_item,
                [&](const Result<agent::Json>& outcome) { seen.push_back(outcome); });
  ASSERT_EQ(seen.size(), 2u);
  ASSERT_FALSE(seen[1].has_value());
  EXPECT_EQ(seen[1].error(), "Quarn agent is not running");
  EXPECT_EQ(status_item->text(), "Access: unverified");
}

double seconds(std::chrono::steady_clock::duration span) {
  return std::chrono::duration<double>(span).count();
}

TEST(Monitor, QueriesForeverSleepingTwoSecondsAfterEachCycle) {
  run_isolated([] {
    auto& home = keep<test::AgentHome>();
    auto& agent = keep<test::FakeAgent>(answer_with({{"phase", "ready"}}));
    home.publish(agent.port());
    auto& running = keep<RunningApp>(shell::Handlers{}, shell::fake::context_with_main_window(),
                                     shell::RunEventHandler{});
    auto& fake = running.fake();
    ASSERT_TRUE(fake.wait_until_ready(5s));
    auto status_item = make_item(fake, "status", "Access: checking\u2026");
    ASSERT_NE(status_item, nullptr);

    start_monitor(fake, status_item);
    // The first query starts at once; then a 2 s sleep follows every cycle. The agent notes a
    // request before it answers, and the sleep starts after the answer: so no gap between two
    // notes is shorter than the sleep, however late any thread runs. A busy machine can only
    // lengthen gaps, so the longer bound is taken on the shorter of two.
    ASSERT_TRUE(agent.wait_for_requests(3, 20s));
    // Three notes give two gaps. Notes at 0.0, 2.1 and 6.5 s give 2.1 and 4.4: both reach 1.99,
    // and the shorter is below 4.0, so one long stall does not fail the test.
    const auto times = agent.request_times();
    const double first_gap = seconds(times[1] - times[0]);
    const double second_gap = seconds(times[2] - times[1]);
    EXPECT_GE(first_gap, 1.99);
    EXPECT_GE(second_gap, 1.99);
    EXPECT_LT(std::min(first_gap, second_gap), 4.0);
    // A request is noted before it is answered, so the third event may still be on its way here.
    ASSERT_TRUE(fake.events().wait_for_count(3, 5s));
    EXPECT_EQ(status_item->text(), "Access: ready");

    // The agent goes away: every cycle now reports the failure.
    home.remove_descriptor();
    // With 3 events so far, items()[3] may belong to the cycle under way and items()[4] is the
    // first that must show the failure. Hence the wait for two more and the index before + 1.
    auto before = fake.events().size();
    ASSERT_TRUE(fake.events().wait_for_count(before + 2, 10s));
    // (A cycle already under way when the descriptor went may still report the agent.)
    auto failed = fake.events().items()[before + 1];
    EXPECT_EQ(failed.name, "quarn-error");
    EXPECT_EQ(failed.payload, Json("Quarn agent is not running"));
    EXPECT_EQ(status_item->text(), "Access: unverified");

    // And it comes back without anyone asking.
    home.publish(agent.port());
    // Counted afresh for the same reason: a cycle that looked for the descriptor just before it
    // returned may still report a failure.
    before = fake.events().size();
    ASSERT_TRUE(fake.events().wait_for_count(before + 2, 10s));
    EXPECT_EQ(fake.events().items()[before + 1].name, "quarn-status");
    EXPECT_EQ(status_item->text(), "Access: ready");
  });
}

TEST(Monitor, TheLineReadsCheckingUntilTheFirstQueryEnds) {
  run_isolated([] {
    auto& home = keep<test::AgentHome>();
    auto slow = answer_with({{"phase", "paused"}});
    // Holds the answer back long enough to look at the line after the request has arrived and
    // before the query ends.
    slow.delay = 1500ms;
    auto& agent = keep<test::FakeAgent>(slow);
    home.publish(agent.port());
    auto& running = keep<RunningApp>(shell::Handlers{}, shell::fake::context_with_main_window(),
                                     shell::RunEventHandler{});
    auto& fake = running.fake();
    ASSERT_TRUE(fake.wait_until_ready(5s));
    auto status_item = make_item(fake, "status", "Access: checking\u2026");
    ASSERT_NE(status_item, nullptr);

    start_monitor(fake, status_item);
    ASSERT_TRUE(agent.wait_for_requests(1, 5s));
    EXPECT_EQ(status_item->text(), "Access: checking\u2026");
    // The text alone would not reveal a write of the same words; an empty change list shows
    // nothing has touched the line yet.
    EXPECT_EQ(status_item->text_changes().size(), 0u);
    ASSERT_TRUE(status_item->text_changes().wait_for_count(1, 10s));
    EXPECT_EQ(status_item->text(), "Access: paused");
  });
}

}  // namespace
}  // namespace quarn::app::test_support
