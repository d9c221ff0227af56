#include "app/exit_policy.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "agent/agent_process.hpp"
#include "app/messages.hpp"
#include "app/threads.hpp"
#include "app/tray_ready.hpp"
#include "app_test_support.hpp"
#include "fake/running_app.hpp"
#include "support/case_name.hpp"
#include "support/descriptor_files.hpp"

namespace quarn::app::test_support {
namespace {

using shell::fake::RunningApp;

shell::Handlers close_policy_only() {
  shell::Handlers handlers;
  handlers.window_events = on_window_event;
  return handlers;
}

TEST(ExitPolicy, IgnoresEveryRunEventButAnExitRequest) {
  shell::fake::FakeApp app(shell::Handlers{}, shell::fake::context_with_main_window());
  for (auto kind : {shell::RunEvent::Kind::ready, shell::RunEvent::Kind::exit}) {
    shell::RunEvent event;
    event.kind = kind;
    on_run_event(app, event);
    EXPECT_FALSE(event.held());
  }
  EXPECT_FALSE(EXIT_ALLOWED.load());
}

// An exit request while the agent does not confirm the pause.
struct Refusal {
  const char* name;
  bool answers;  // false: the agent is not running
  test::FakeAnswer answer;
  std::vector<Asked> asked;
};
void PrintTo(const Refusal& row, std::ostream* out) { *out << row.name; }

class RefusedExitTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedExitTest, KeepsTheAppShowsTheWindowAndTellsThePage) {
  const auto& row = GetParam();
  test::AgentHome home;
  test::FakeAgent agent{row.answer};
  if (row.answers) home.publish(agent.port());
  RunningApp running{close_policy_only(), shell::fake::context_with_main_window(), on_run_event,
                     start_action_workers};
  auto& fake = running.fake();
  ASSERT_TRUE(fake.wait_until_ready(5s));
  auto window = fake.fake_window("main");
  ASSERT_TRUE(window->hide().has_value());

  fake.request_exit(7);
  ASSERT_TRUE(fake.events().wait_for_count(1, 10s));
  ASSERT_TRUE(window->requests().wait_for_count(3, 5s));
  drain_main_thread(fake);

  // Only the refusal reaches the page; the exchange's own failure message does not.
  auto events = fake.events().items();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "quarn-error");
  EXPECT_EQ(events[0].payload, Json(messages::exit_not_confirmed));
  EXPECT_TRUE(window->visible());
  EXPECT_TRUE(window->focused());
  auto exits = fake.exit_requests().items();
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0].status, 7);
  EXPECT_TRUE(exits[0].held);
  EXPECT_FALSE(EXIT_ALLOWED.load());
  EXPECT_EQ(asked(agent), row.asked);

  // The user can try again: a later request asks the agent again.
  fake.request_exit(0);
  ASSERT_TRUE(fake.events().wait_for_count(2, 10s));
  EXPECT_EQ(fake.events().items()[1].payload, Json(messages::exit_not_confirmed));
  // The confirmation's last act is bringing the window forward.
  ASSERT_TRUE(window->requests().wait_for_count(5, 5s));
  drain_main_thread(fake);
  // Both requests were held, and the refusal asked for no exit of its own.
  exits = fake.exit_requests().items();
  ASSERT_EQ(exits.size(), 2u);
  EXPECT_EQ(exits[1].status, 0);
  EXPECT_TRUE(exits[1].held);
  EXPECT_FALSE(EXIT_ALLOWED.load());
}

INSTANTIATE_TEST_SUITE_P(
    ExitPolicy, RefusedExitTest,
    ::testing::Values(
        Refusal{"stopping",
                true,
                answer_with({{"phase", "stopping"}, {"activeOperations", 1}}),
                {Asked::pause}},
        Refusal{"capital_paused", true, answer_with({{"phase", "Paused"}}), {Asked::pause}},
        Refusal{"no_phase", true, answer_with(Json::object()), {Asked::pause}},
        Refusal{"refused", true, refusal(), {Asked::pause}},
        Refusal{"agent_not_running", false, answer_with({{"phase", "paused"}}), {}}),
    test::CaseName());

TEST(ClosePolicy, RefusesEveryCloseAndHidesOnlyWhenTheTrayIsShown) {
  struct Case {
    const char* name;
    std::optional<bool> tray_shown;  // nothing: no flag registered
    bool hidden;
  };
  const Case cases[] = {
      {"tray_shown", true, true}, {"no_tray", false, false}, {"flag_missing", std::nullopt, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunningApp running{close_policy_only(),
                       shell::fake::context_with_main_window(),
                       {},
                       [&](shell::fake::FakeApp& app) {
                         if (c.tray_shown) app.state().manage<TrayReady>(*c.tray_shown);
                       }};
    auto& fake = running.fake();
    ASSERT_TRUE(fake.wait_until_ready(5s));
    EXPECT_TRUE(fake.request_close("main").get());
    auto window = fake.fake_window("main");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->visible(), !c.hidden);
    EXPECT_EQ(window->requests().size(), c.hidden ? 1u : 0u);
  }
}

TEST(ClosePolicy, IgnoresOtherWindowEvents) {
  shell::fake::FakeApp app(shell::Handlers{}, shell::fake::context_with_main_window());
  app.state().manage<TrayReady>(true);
  auto window = std::make_shared<shell::fake::FakeWindow>(shell::fake::EventLoop::create(), "main",
                                                          true, true);
  for (auto kind : {shell::WindowEvent::Kind::focused, shell::WindowEvent::Kind::unfocused,
                    shell::WindowEvent::Kind::other}) {
    shell::WindowEvent event;
    event.kind = kind;
    on_window_event(app, *window, event);
    EXPECT_FALSE(event.close_refused());
  }
  EXPECT_TRUE(window->visible());
}

// The agent's parent pipe, with this test reading its other end: end of file there is the
// moment the pipe was closed.
struct WatchedPipe {
  int read_end = -1;
  std::optional<agent::ChildHandle> handle;
};

WatchedPipe watched_pipe() {
  int ends[2];
  EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  WatchedPipe pipe;
  pipe.read_end = ends[0];
  // The pid is never used: the app neither signals nor waits for its agent.
  pipe.handle.emplace(::getpid(), agent::UniqueFd(ends[1]));
  return pipe;
}

// The run-event handler as start-up registers it, noting what held when the exit request that
// the confirmation makes reaches it.
struct NewRequestSeen {
  std::atomic<bool> seen{false};
  std::atomic<bool> pipe_open{true};
};
shell::RunEventHandler noting(NewRequestSeen& note) {
  return [&note](shell::AppHandle& app, shell::RunEvent& event) {
    if (event.kind == shell::RunEvent::Kind::exit_requested && EXIT_ALLOWED.load()) {
      note.pipe_open = app.state().get<agent::AgentProcess>()->parent_pipe_open();
      note.seen = true;
    }
    on_run_event(app, event);
  };
}

TEST(ExitPolicy, AConfirmedPauseSetsTheFlagClosesThePipeAndExitsWithZero) {
  run_isolated([] {
    auto& home = keep<test::AgentHome>();
    auto& agent = keep<test::FakeAgent>(answer_with({{"phase", "paused"}}));
    home.publish(agent.port());
    auto pipe = watched_pipe();
    auto& note = keep<NewRequestSeen>();
    auto& running =
        keep<RunningApp>(close_policy_only(), shell::fake::context_with_main_window(), noting(note),
                         [&](shell::fake::FakeApp& app) {
                           start_action_workers(app);
                           app.state().manage<agent::AgentProcess>(std::move(pipe.handle));
                         });
    auto& fake = running.fake();
    ASSERT_TRUE(fake.wait_until_ready(5s));

    // Reads the pipe until end of file, then looks at the flag at once. (A flag stored after
    // the close would be seen false only when this thread wins the race; the right order always
    // gives true.)
    std::atomic<bool> allowed_at_end_of_file{false};
    std::thread watcher([&] {
      char byte;
      while (::read(pipe.read_end, &byte, 1) > 0) {
      }
      allowed_at_end_of_file = EXIT_ALLOWED.load(std::memory_order_acquire);
    });

    fake.request_exit(5);
    EXPECT_EQ(running.wait_for_end(10s), std::optional<int>(0));
    watcher.join();

    EXPECT_TRUE(allowed_at_end_of_file);
    // The confirmation's own request came after the flag was set and the pipe closed.
    EXPECT_TRUE(note.seen);
    EXPECT_FALSE(note.pipe_open);
    auto exits = fake.exit_requests().items();
    ASSERT_EQ(exits.size(), 2u);
    EXPECT_EQ(exits[0].status, 5);
    EXPECT_TRUE(exits[0].held);
    EXPECT_EQ(exits[1].status, 0);
    EXPECT_FALSE(exits[1].held);
    EXPECT_EQ(asked(agent), std::vector<Asked>{Asked::pause});
    EXPECT_EQ(fake.events().size(), 0u);
  });
}

// Also the moment a confirmation has set the flag and not yet closed the pipe: another exit
// request that passes then lets the agent go itself, so no exit ever passes with the pipe open.
TEST(ExitPolicy, OnceAllowedAnExitPassesWithoutAskingTheAgentAndClosesThePipe) {
  run_isolated([] {
    auto& home = keep<test::AgentHome>();
    auto& agent = keep<test::FakeAgent>(answer_with({{"phase", "paused"}}));
    home.publish(agent.port());
    auto pipe = watched_pipe();
    EXIT_ALLOWED.store(true, std::memory_order_release);
    auto& note = keep<NewRequestSeen>();
    auto& running =
        keep<RunningApp>(close_policy_only(), shell::fake::context_with_main_window(), noting(note),
                         [&](shell::fake::FakeApp& app) {
                           start_action_workers(app);
                           app.state().manage<agent::AgentProcess>(std::move(pipe.handle));
                         });
    ASSERT_TRUE(running.fake().wait_until_ready(5s));
    running.fake().request_exit(3);
    EXPECT_EQ(running.wait_for_end(10s), std::optional<int>(3));
    EXPECT_EQ(agent.connections(), 0u);
    EXPECT_TRUE(note.seen);
    ASSERT_FALSE(running.fake().state().get<agent::AgentProcess>()->parent_pipe_open());
    char byte;
    EXPECT_EQ(::read(pipe.read_end, &byte, 1), 0);  // end of file: the write end is closed
  });
}

TEST(ExitPolicy, TwoQuitsAtOnceEachConfirmAndThePipeClosesOnce) {
  run_isolated([] {
    auto& home = keep<test::AgentHome>();
    auto slow_pause = answer_with({{"phase", "paused"}});
    slow_pause.delay = 1s;  // both confirmations wait for the agent at the same time
    auto& agent = keep<test::FakeAgent>(slow_pause);
    home.publish(agent.port());
    auto pipe = watched_pipe();
    auto& running =
        keep<RunningApp>(close_policy_only(), shell::fake::context_with_main_window(), on_run_event,
                         [&](shell::fake::FakeApp& app) {
                           start_action_workers(app);
                           app.state().manage<agent::AgentProcess>(std::move(pipe.handle));
                         });
    auto& fake = running.fake();
    ASSERT_TRUE(fake.wait_until_ready(5s));

    fake.request_exit(0);
    fake.request_exit(0);
    ASSERT_TRUE(agent.wait_for_requests(2, 5s));
    EXPECT_EQ(running.wait_for_end(10s), std::optional<int>(0));

    auto exits = fake.exit_requests().items();
    ASSERT_GE(exits.size(), 3u);
    EXPECT_TRUE(exits[0].held);
    EXPECT_TRUE(exits[1].held);
    EXPECT_FALSE(exits.back().held);
    EXPECT_EQ(asked(agent), (std::vector<Asked>{Asked::pause, Asked::pause}));
    char byte;
    EXPECT_EQ(::read(pipe.read_end, &byte, 1), 0);  // end of file: the write end is closed
    EXPECT_FALSE(fake.state().get<agent::AgentProcess>()->parent_pipe_open());
  });
}

}  // namespace
}  // namespace quarn::app::test_support
