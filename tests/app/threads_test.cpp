#include "app/threads.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/exit_policy.hpp"
#include "app/setup.hpp"
#include "app_test_support.hpp"
#include "base/exit_status.hpp"
#include "fake/running_app.hpp"
#include "support/case_name.hpp"
#include "support/descriptor_files.hpp"
#include "support/thread_refusal.hpp"

namespace quarn::app::test_support {
namespace {

using namespace std::chrono_literals;

std::string this_threads_name() {
  std::array<char, 16> name{};
  (void)::pthread_getname_np(::pthread_self(), name.data(), name.size());
  return name.data();
}

TEST(StartDetached, RunsTheBodyOnANamedThreadOfItsOwn) {
  struct Seen {
    std::thread::id id;
    std::string name;
  };
  std::promise<Seen> ran_on;
  auto seen = ran_on.get_future();
  start_detached("quarn-monitor", [&ran_on] {
    ran_on.set_value(Seen{std::this_thread::get_id(), this_threads_name()});
  });
  ASSERT_EQ(seen.wait_for(5s), std::future_status::ready);
  const Seen got = seen.get();
  EXPECT_NE(got.id, std::this_thread::get_id());
  EXPECT_EQ(got.name, "quarn-monitor");
}

// The system refuses new threads to a user who is at the process limit. Root is never refused,
// so the test's child first becomes the unprivileged user "nobody".
void refuse_new_threads_to_nobody() {
  if (::geteuid() == 0) {
    constexpr uid_t nobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
      std::_Exit(3);
    }
  }
  rlimit none{0, 0};
  if (::setrlimit(RLIMIT_NPROC, &none) != 0) std::_Exit(4);
}

TEST(StartDetachedDeathTest, AThreadThatCannotStartEndsTheProcessWith101AndOneLine) {
  EXPECT_EXIT(
      {
        refuse_new_threads_to_nobody();
        start_detached("quarn-test", [] {});
      },
      ::testing::ExitedWithCode(fatal_exit_status),
      "^failed to spawn thread: Resource temporarily unavailable\n$");
}

// Jobs run one after the other, in the order posted, all on the one thread the worker started,
// also once the system gives no new thread.
TEST(Worker, RunsItsJobsInOrderOnTheThreadItStartedEvenWhenNoNewThreadIsGiven) {
  run_isolated([] {
    auto& worker = keep<Worker>("quarn-pause");
    ASSERT_TRUE(test::refuse_new_threads()) << "no way to refuse threads here";
    std::mutex mutex;
    std::vector<std::pair<int, std::thread::id>> ran;
    std::string name;
    std::promise<void> last;
    for (int job = 0; job < 5; ++job) {
      worker.post([&, job] {
        std::lock_guard lock(mutex);
        ran.emplace_back(job, std::this_thread::get_id());
        name = this_threads_name();
      });
    }
    worker.post([&] { last.set_value(); });
    ASSERT_EQ(last.get_future().wait_for(10s), std::future_status::ready);
    std::lock_guard lock(mutex);
    ASSERT_EQ(ran.size(), 5u);
    for (int job = 0; job < 5; ++job) {
      EXPECT_EQ(ran[job].first, job);
      EXPECT_EQ(ran[job].second, ran[0].second);
    }
    EXPECT_NE(ran[0].second, std::this_thread::get_id());
    EXPECT_EQ(name, "quarn-pause");
  });
}

// The workers are the setup step's first act: without a thread for them the process ends there
// with the one line, before any agent is looked for or started.
TEST(SetupDeathTest, WorkersThatCannotStartEndTheSetupWith101AndOneLine) {
  EXPECT_EXIT(
      {
        if (!test::refuse_new_threads()) std::_Exit(2);
        shell::fake::FakeApp app(app_handlers(true), shell::fake::context_with_main_window());
        (void)setup(app);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(fatal_exit_status),
      "^failed to spawn thread: Resource temporarily unavailable\n$");
}

// A person's click, once the whole app runs and the system gives it no new thread (another user
// took the last task slots).
struct Click {
  const char* name;
  std::function<bool(shell::fake::FakeApp&)> act;
  bool quits;                  // the app ends with 0 afterwards; otherwise it keeps running
  std::vector<Asked> changes;  // the access changes the agent receives, in order
};
void PrintTo(const Click& row, std::ostream* out) { *out << row.name; }

// The agent marks its answers to access changes, so the app's report of one can be told from the
// status monitor's.
std::string answer(std::string_view request) {
  bool change = request.starts_with("POST /v1/access ");
  bool allow = request.ends_with("{\"enabled\":true}");
  Json members = {{"phase", change && allow ? "ready" : "paused"}};
  if (change) members["answered"] = "access";
  return answer_with(members).bytes;
}

bool is_change_report(const shell::fake::EmittedEvent& event) {
  return event.name == "quarn-status" && event.payload.contains("answered");
}

// The body of the app's process: ends 0 when every check held, 77 when threads cannot be
// refused here.
[[noreturn]] void run_app_without_new_threads(const Click& row, int go) {
  char byte = 0;
  if (::read(go, &byte, 1) != 1) std::_Exit(5);  // the agent in the parent answers from now on
  auto& running = keep<shell::fake::RunningApp>(
      app_handlers(true), shell::fake::context_with_main_window(), on_run_event);
  auto& app = running.fake();
  auto checks = [&] {
    ASSERT_TRUE(app.wait_until_ready(20s));
    auto status_line = app.menu_item("status");
    ASSERT_NE(status_line, nullptr);
    ASSERT_TRUE(status_line->text_changes().wait_for_count(1, 20s));  // the monitor runs
    if (!test::refuse_new_threads()) std::_Exit(77);

    ASSERT_TRUE(row.act(app));
    if (row.quits) {
      EXPECT_EQ(running.wait_for_end(30s), std::optional<int>(0));
      return;
    }
    EXPECT_TRUE(app.events().wait_until(
        [](const auto& events) { return std::ranges::any_of(events, is_change_report); }, 20s));
    // And the app goes on: no exit, and the monitor's next cycles still land.
    auto cycles = status_line->text_changes().size();
    EXPECT_TRUE(status_line->text_changes().wait_for_count(cycles + 1, 20s));
    EXPECT_FALSE(running.wait_for_end(0ms).has_value());
  };
  checks();
  std::fflush(nullptr);
  std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

class NoNewThreadTest : public ::testing::TestWithParam<Click> {};

TEST_P(NoNewThreadTest, TheClickLandsAndTheAppRunsOn) {
  const auto& row = GetParam();
  test::AgentHome home;
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  // Forked before this process starts any thread, so that the child may start its own.
  std::fflush(nullptr);
  pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    ::close(go[1]);
    run_app_without_new_threads(row, go[0]);
  }
  ::close(go[0]);
  test::FakeAnswer scripted;
  scripted.respond = answer;
  test::FakeAgent agent(scripted);
  home.publish(agent.port());
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  ::close(go[1]);

  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + 120s;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      FAIL() << "the app's process did not end within 120 s";
    }
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(WIFEXITED(status)) << "the app was ended by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "this system offers no seccomp filter";
  ASSERT_NE(WEXITSTATUS(status), fatal_exit_status)
      << "the app ended with " << fatal_exit_status << ": the click needed a new thread";
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the app's checks failed (printed above)";
  std::vector<Asked> changes;
  for (auto kind : asked(agent)) {
    if (kind != Asked::status_query) changes.push_back(kind);
  }
  EXPECT_EQ(changes, row.changes);
}

bool click(shell::fake::FakeApp& app, std::string id) {
  return app.click_menu_item(std::move(id)).get();
}

INSTANTIATE_TEST_SUITE_P(
    Threads, NoNewThreadTest,
    ::testing::Values(
        Click{"tray_pause", [](auto& app) { return click(app, "pause"); }, false, {Asked::pause}},
        Click{"tray_allow", [](auto& app) { return click(app, "resume"); }, false, {Asked::allow}},
        Click{"notice_pause",
              [](auto& app) { return app.notifier() && app.notifier()->pick("pause"); },
              false,
              {Asked::pause}},
        // The tray's own pause, then the exit confirmation's.
        Click{"tray_quit",
              [](auto& app) { return click(app, "quit"); },
              true,
              {Asked::pause, Asked::pause}}),
    test::CaseName());

}  // namespace
}  // namespace quarn::app::test_support
