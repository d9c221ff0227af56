/*
 * Drives the control app's page commands through a fake shell against a loopback fake agent, and
 * checks three things for each call: the result the page gets, the requests the agent saw, and the
 * exit requests that followed. The fixture builds a fresh agent home, agent and running app per
 * test. A test first places the agent and sets its answer, then calls a command, then reads both
 * records. Table-driven cases cover the results of single calls; the later tests cover jobs that
 * get no worker, unknown names, and calls that overlap while answers are held back.
 */
#include "app/commands.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "app/messages.hpp"
#include "app_test_support.hpp"
#include "base/result.hpp"
#include "fake/running_app.hpp"
#include "shell/messages.hpp"
#include "support/case_name.hpp"
#include "support/descriptor_files.hpp"
#include "support/waiting.hpp"

namespace quarn::app::test_support {
namespace {

using shell::fake::FakeApp;
using shell::fake::RunningApp;

// Where the agent stands when the command runs.
enum class Agent { answers, no_descriptor, stale_port };

class CommandsTest : public ::testing::Test {
 protected:
  // A failed assertion here makes gtest skip the test body, so no test calls into an app that is
  // not ready.
  void SetUp() override { ASSERT_TRUE(fake.wait_until_ready(5s)); }

  // Sets the answer before the descriptor is written, so a call that finds the agent gets the
  // answer of this row. In the other two cases the agent still runs but cannot be found, so its
  // record of requests should stay empty.
  void place_agent(Agent where, test::FakeAnswer answer) {
    agent.set_answer(std::move(answer));
    switch (where) {
      case Agent::answers:
        home.publish(agent.port());
        break;
      case Agent::no_descriptor:
        home.remove_descriptor();
        break;
      case Agent::stale_port:
        // The descriptor is present but names a port where nothing listens, which gives a
        // different failure from having no descriptor at all.
        home.publish(test::unused_loopback_port());
        break;
    }
  }

  // Blocks the test thread until the command completes. A timeout is recorded as a failure and
  // also returned as an error, so the caller's comparison still runs and the test can go on to its
  // other checks.
  Result<shell::Json> call(std::string name, Json args) {
    auto result = fake.invoke("main", std::move(name), std::move(args));
    // The longest exchange: 2 s to connect, 25 s per wait when allowing.
    if (result.wait_for(40s) != std::future_status::ready) {
      ADD_FAILURE() << "the page call was never completed";
      return std::unexpected(std::string("never completed"));
    }
    return result.get();
  }

  // Exit requests made so far, once every queued request reached the main thread.
  std::vector<shell::fake::ExitRequest> exits() {
    // Without this an empty record could just mean that an exit request is still queued, and the
    // checks for no exit would pass too early.
    drain_main_thread(fake);
    return fake.exit_requests().items();
  }

  // Every command, once its job gives no result: the worker failure of its kind, no exchange, no
  // exit.
  void expect_worker_failures() {
    // Both values of "enabled" have a row, since allowing and pausing must end in the same
    // message; get_status has a message of its own.
    struct Case {
      std::string command;
      Json args;
      std::string_view message;
    };
    const Case cases[] = {
        {"get_status", Json::object(), messages::status_worker_failed},
        {"set_access", Json{{"enabled", true}}, messages::control_worker_failed},
        {"set_access", Json{{"enabled", false}}, messages::control_worker_failed},
        {"pause_and_quit", Json::object(), messages::control_worker_failed},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.command + " " + c.args.dump());
      EXPECT_EQ(call(c.command, c.args),
                Result<shell::Json>(std::unexpected(std::string(c.message))));
    }
    // The agent counts connections from its start, so this helper has to run before any call of
    // the same test that does reach the agent.
    EXPECT_EQ(agent.connections(), 0u);
    EXPECT_TRUE(exits().empty());
  }

  // Members are destroyed in reverse order: the app goes first, while the agent and the home it
  // uses still exist.
  test::AgentHome home;
  test::FakeAgent agent{answer_with({{"phase", "ready"}})};
  // Built without the setup step, so no monitor adds requests of its own and the agent's record
  // holds just what the commands asked. Exit requests are held, so the loop goes on and they can
  // be read afterwards.
  RunningApp running{app_handlers(false), shell::fake::context_with_main_window(), hold_every_exit};
  // Refers into `running`, so it must stay declared after it.
  FakeApp& fake = running.fake();
};

// get_status and set_access: the record or the failure message, unchanged.
struct PassThrough {
  const char* name;
  std::string command;
  Json args;
  Agent agent;
  Json answer;  // the record the agent sends, when it answers 200
  // When true the agent sends the refusal and `answer` is not used.
  bool refuses;
  Result<shell::Json> result;
  // Empty where the agent cannot be found: the failure must come without a request.
  std::vector<Asked> asked;
};
// gtest finds this by argument-dependent lookup; without it a failing row would be printed as raw
// bytes.
void PrintTo(const PassThrough& row, std::ostream* out) { *out << row.name; }

class PassThroughTest : public CommandsTest, public ::testing::WithParamInterface<PassThrough> {};

TEST_P(PassThroughTest, CompletesWithWhatTheExchangeReturned) {
  const auto& row = GetParam();
  place_agent(row.agent, row.refuses ? refusal() : test::FakeAnswer::ok(row.answer));
  // Compares the whole result, so a dropped, added or altered member of the record fails the row,
  // as does a reworded error.
  EXPECT_EQ(call(row.command, row.args), row.result);
  EXPECT_EQ(asked(agent), row.asked);
  EXPECT_TRUE(exits().empty());
}

// Carries a nested member that the app has no use for, to show that the record is handed on whole
// and not rebuilt from known fields.
const Json ready_with_extras = record_with({{"phase", "ready"},
                                            {"enabled", true},
                                            {"enrolled", true},
                                            {"activeOperations", 0},
                                            {"fault", ""},
                                            {"extra", {{"kept", Json::array({1, "two"})}}}});
// An answer that contradicts an allow request. The command must still complete with it as a
// success, leaving the page to see the phase.
const Json still_paused = record_with({{"phase", "paused"}, {"enabled", false}});

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Commands, PassThroughTest,
    ::testing::Values(
        PassThrough{"status_record_whole", "get_status", Json::object(), Agent::answers,
                    ready_with_extras, false, ready_with_extras, {Asked::status_query}},
        PassThrough{"status_arguments_ignored", "get_status", Json{{"enabled", true}, {"x", 1}},
                    Agent::answers, ready_with_extras, false, ready_with_extras,
                    {Asked::status_query}},
        PassThrough{"status_agent_not_running", "get_status", Json::object(),
                    Agent::no_descriptor, Json(), false,
                    std::unexpected(std::string("Quarn agent is not running")), {}},
        PassThrough{"status_stale_descriptor", "get_status", Json::object(), Agent::stale_port,
                    Json(), false,
                    std::unexpected(std::string("Cannot verify local agent status")), {}},
        PassThrough{"status_refused", "get_status", Json::object(), Agent::answers, Json(), true,
                    std::unexpected(std::string("Local agent refused the request")),
                    {Asked::status_query}},
        PassThrough{"allow_returns_record_even_if_still_paused", "set_access",
                    Json{{"enabled", true}}, Agent::answers, still_paused, false, still_paused,
                    {Asked::allow}},
        PassThrough{"pause_returns_record", "set_access", Json{{"enabled", false}},
                    Agent::answers, ready_with_extras, false, ready_with_extras, {Asked::pause}},
        PassThrough{"allow_refused", "set_access", Json{{"enabled", true}}, Agent::answers,
                    Json(), true, std::unexpected(std::string("Local agent refused the request")),
                    {Asked::allow}},
        PassThrough{"pause_agent_not_running", "set_access", Json{{"enabled", false}},
                    Agent::no_descriptor, Json(), false,
                    std::unexpected(std::string("Quarn agent is not running")), {}}),
    test::CaseName());
// clang-format on

TEST_F(CommandsTest, SetAccessWithoutABooleanEnabledIsRefusedByTheBridgeWithNoExchange) {
  // A reachable agent is needed here: without a descriptor, a call that slipped past the bridge
  // would leave no request behind and the test would prove nothing.
  home.publish(agent.port());
  const std::string refusal_text =
      shell::messages::invalid_argument("set_access", "enabled", "a boolean");
  // Covers a missing key, values that could be coerced to a boolean (1, 0, "true", null), keys
  // that differ by case or a trailing space, and arguments that are no object.
  const Json bad_args[] = {
      Json::object(),
      Json{{"enabled", "true"}},
      Json{{"enabled", 1}},
      Json{{"enabled", 0}},
      Json{{"enabled", nullptr}},
      Json{{"Enabled", true}},
      Json{{"enabled ", true}},
      Json(nullptr),
  };
  for (const auto& args : bad_args) {
    SCOPED_TRACE(args.dump());
    EXPECT_EQ(call("set_access", args), Result<shell::Json>(std::unexpected(refusal_text)));
  }
  // A call that does reach the agent afterwards is the only one it ever saw.
  ASSERT_TRUE(call("get_status", Json::object()).has_value());
  // One entry, from the get_status call: the eight refused calls before it left none.
  EXPECT_EQ(asked(agent), std::vector<Asked>{Asked::status_query});
}

struct PauseAndQuit {
  const char* name;
  Agent agent;
  test::FakeAnswer answer;
  // Success carries a null value, not the agent's record.
  Result<shell::Json> result;
  bool exit_requested;
  std::vector<Asked> asked;
};
void PrintTo(const PauseAndQuit& row, std::ostream* out) { *out << row.name; }

class PauseAndQuitTest : public CommandsTest, public ::testing::WithParamInterface<PauseAndQuit> {};

// For the row "stopping", the agent is asked to pause once, answers with 2 active operations, and
// the page gets the still-stopping error with no exit request. For "paused" the same single
// request gives null and one exit request with status 0.
TEST_P(PauseAndQuitTest, QuitsOnlyWhenThePauseIsConfirmed) {
  const auto& row = GetParam();
  place_agent(row.agent, row.answer);
  // The extra argument must neither be refused nor change the outcome.
  EXPECT_EQ(call("pause_and_quit", Json{{"ignored", true}}), row.result);
  EXPECT_EQ(asked(agent), row.asked);
  auto requests = exits();
  if (row.exit_requested) {
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].status, 0);
  } else {
    EXPECT_TRUE(requests.empty());
  }
}

// Shared by the rows where the agent answered with a record but its phase is not exactly "paused":
// "Paused", "paused " and a missing phase count as not confirmed. A refusal or an unreachable
// agent keeps its own message.
const Result<shell::Json> still_stopping = std::unexpected(std::string(messages::still_stopping));

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Commands, PauseAndQuitTest,
    ::testing::Values(
        PauseAndQuit{"paused", Agent::answers, answer_with({{"phase", "paused"}}), Json(nullptr),
                     true, {Asked::pause}},
        PauseAndQuit{"paused_with_fault", Agent::answers,
                     answer_with({{"phase", "paused"}, {"fault", "disk"}}), Json(nullptr), true,
                     {Asked::pause}},
        PauseAndQuit{"stopping", Agent::answers,
                     answer_with({{"phase", "stopping"}, {"activeOperations", 2}}),
                     still_stopping, false, {Asked::pause}},
        PauseAndQuit{"ready", Agent::answers, answer_with({{"phase", "ready"}}), still_stopping,
                     false, {Asked::pause}},
        PauseAndQuit{"capital_paused", Agent::answers, answer_with({{"phase", "Paused"}}),
                     still_stopping, false, {Asked::pause}},
        PauseAndQuit{"paused_with_space", Agent::answers, answer_with({{"phase", "paused "}}),
                     still_stopping, false, {Asked::pause}},
        PauseAndQuit{"empty_phase", Agent::answers, answer_with({{"phase", ""}}), still_stopping,
                     false, {Asked::pause}},
        PauseAndQuit{"no_phase", Agent::answers, answer_with(Json::object()), still_stopping,
                     false, {Asked::pause}},
        PauseAndQuit{"phase_not_a_string", Agent::answers, answer_with({{"phase", 0}}),
                     still_stopping, false, {Asked::pause}},
        PauseAndQuit{"refused", Agent::answers, refusal(),
                     std::unexpected(std::string("Local agent refused the request")), false,
                     {Asked::pause}},
        PauseAndQuit{"unreachable", Agent::stale_port, answer_with({{"phase", "paused"}}),
                     std::unexpected(std::string("Cannot verify local agent status")), false,
                     {}}),
    test::CaseName());
// clang-format on

TEST_F(CommandsTest, AJobWithoutAResultGivesTheWorkerFailureAndNoExchange) {
  home.publish(agent.port());
  // With this answer a pause_and_quit that ran after all would be confirmed and ask for an exit,
  // so the check for no exit has something to catch.
  agent.set_answer(answer_with({{"phase", "paused"}}));
  // A pool that is shutting down drops every job: a real worker failure.
  fake.blocking_pool().shutdown();
  expect_worker_failures();
}

// Command names match exactly, including case and spaces.
TEST_F(CommandsTest, OtherNamesAreNotHandled) {
  home.publish(agent.port());
  for (std::string name : {"Get_status", "get_status ", "GET_STATUS", "setAccess", "pause", ""}) {
    // The brackets make the trailing space and the empty name visible in a failure message.
    SCOPED_TRACE("[" + name + "]");
    EXPECT_EQ(call(name, Json::object()),
              Result<shell::Json>(std::unexpected(shell::messages::command_not_found(name))));
  }
  EXPECT_EQ(agent.connections(), 0u);
}

TEST_F(CommandsTest, AJobThatGetsNoThreadGivesTheWorkerFailureAndThePoolRecovers) {
  home.publish(agent.port());
  agent.set_answer(answer_with({{"phase", "paused"}}));
  fake.set_threads_fail(true);
  expect_worker_failures();
  // A thread that failed to start must not stay counted as a worker.
  EXPECT_EQ(fake.blocking_pool().threads(), 0u);

  fake.set_threads_fail(false);
  // The same pool serves this call, so the earlier failures left nothing behind that blocks new
  // jobs.
  EXPECT_EQ(call("get_status", Json::object()),
            Result<shell::Json>(record_with({{"phase", "paused"}})));
}

// Lets held answers go when the test ends, however it ends, so the agent's threads can finish.
class Release {
 public:
  // Runs when a failed ASSERT leaves the test body early too, and before the fixture's agent is
  // destroyed, since the object is a local of the test.
  ~Release() { now(); }
  void now() {
    // A second set_value would throw, and from the destructor that would end the process; the flag
    // makes an explicit release followed by destruction harmless.
    if (!done_) promise_.set_value();
    done_ = true;
  }
  // A shared future, so that many agent threads can each wait on their own copy.
  [[nodiscard]] std::shared_future<void> released() const { return released_; }

 private:
  std::promise<void> promise_;
  // Takes its future from `promise_`, which therefore has to be declared first.
  std::shared_future<void> released_ = promise_.get_future().share();
  bool done_ = false;
};

TEST_F(CommandsTest, ASlowExchangeHoldsUpNeitherTheMainThreadNorAnotherCall) {
  home.publish(agent.port());
  Release slow_held;
  test::FakeAnswer held = answer_with({{"phase", "ready"}, {"which", "slow"}});
  // Copies the future and the answer's bytes, so the reply of the slow call is fixed now and does
  // not change with the next set_answer.
  held.respond = [released = slow_held.released(), bytes = held.bytes](std::string_view) {
    released.wait();
    return bytes;
  };
  agent.set_answer(held);
  auto slow = fake.invoke("main", "get_status", Json::object());
  // The slow request must have arrived before the answer is replaced, or the slow call could be
  // given the quick one.
  ASSERT_TRUE(agent.wait_for_requests(1, 5s));

  agent.set_answer(answer_with({{"phase", "ready"}, {"which", "quick"}}));
  auto quick = fake.invoke("main", "get_status", Json::object());
  drain_main_thread(fake);  // the main thread is free while the slow exchange waits
  ASSERT_EQ(quick.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(quick.get(),
            Result<shell::Json>(record_with({{"phase", "ready"}, {"which", "quick"}})));

  slow_held.now();  // held until now, so it cannot have been the one that answered first
  ASSERT_EQ(slow.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(slow.get(), Result<shell::Json>(record_with({{"phase", "ready"}, {"which", "slow"}})));
}

TEST_F(CommandsTest, APauseIsNotHeldUpBySlowAllowsAndTheWorkersGoAfterwards) {
  home.publish(agent.port());
  // Taken before the first call, so workers started for the calls are not part of the baseline.
  const std::size_t resting = test::thread_count();
  Release allows_held;
  test::FakeAnswer holds_allows;
  holds_allows.respond = [released = allows_held.released()](std::string_view request) {
    // The two kinds of request are told apart by their JSON body, because allows and the pause are
    // served by the same callback while the allows are still waiting.
    const bool allow = request.ends_with(R"({"enabled":true})");
    if (allow) released.wait();
    return answer_with({{"phase", allow ? "ready" : "paused"}}).bytes;
  };
  agent.set_answer(holds_allows);

  constexpr std::size_t slow_allows = 20;  // more than the pool's old cap of 16 threads
  std::vector<std::future<Result<shell::Json>>> allowing;
  for (std::size_t i = 0; i < slow_allows; ++i) {
    allowing.push_back(fake.invoke("main", "set_access", Json{{"enabled", true}}));
  }
  // Every allow occupies a worker until it is released, so a pool limited to 16 threads would
  // deliver 16 requests and this wait for 20 would fail. It also ensures that all of them are held
  // when the pause is sent.
  ASSERT_TRUE(agent.wait_for_requests(slow_allows, 20s));

  auto pause = fake.invoke("main", "set_access", Json{{"enabled", false}});
  ASSERT_EQ(pause.wait_for(5s), std::future_status::ready) << "the pause waited behind the allows";
  EXPECT_EQ(pause.get(), Result<shell::Json>(record_with({{"phase", "paused"}})));

  allows_held.now();
  for (auto& allow : allowing) {
    ASSERT_EQ(allow.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(allow.get(), Result<shell::Json>(record_with({{"phase", "ready"}})));
  }
  // Polls because idle workers end some time after their last job. The count may also fall below
  // the baseline, hence "at most" and not "equal".
  EXPECT_TRUE(test::wait_until([&] { return test::thread_count() <= resting; }, 10s))
      << test::thread_count() << " threads, " << resting << " at rest";
}

}  // namespace
}  // namespace quarn::app::test_support
