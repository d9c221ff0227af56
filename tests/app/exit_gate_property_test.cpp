// The exit gate as a property: whatever mix of exit requests, quits from the tray and the page,
// and agent answers ("paused", "stopping", "ready", failures, slow answers) a run sees,
//   - an exit request passes the run-event handler only after an exit confirmation got "paused",
//   - EXIT_ALLOWED is set by nothing else,
//   - the agent's parent pipe is closed at most once, and only once the flag is set.
// Each sequence is drawn from a fixed seed and runs in a forked process of its own (EXIT_ALLOWED,
// once set, stays set), several at a time. QUARN_EXIT_GATE_SEED=<n> runs that one sequence.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/agent_process.hpp"
#include "app/exit_policy.hpp"
#include "app/messages.hpp"
#include "app/threads.hpp"
#include "app/tray_menu.hpp"
#include "app_test_support.hpp"
#include "base/result.hpp"
#include "fake/running_app.hpp"
#include "support/descriptor_files.hpp"
#include "support/temp_folder.hpp"
#include "support/waiting.hpp"

namespace quarn::app::test_support {
namespace {

using shell::fake::RunningApp;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t first_seed = 1;
constexpr std::uint32_t sequence_count = 200;
// One sequence per core at a time: more would only make each wait for a turn on the processor.
std::size_t parallel_runs() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (::sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  return static_cast<std::size_t>(std::max(1, CPU_COUNT(&cores)));
}
constexpr auto sequence_limit = 60s;

// --- What one sequence does ------------------------------------------------------------------

enum class Step { exit_request, tray_quit, page_quit, tray_resume, page_status };

const char* step_name(Step step) {
  switch (step) {
    case Step::exit_request:
      return "exit_request";
    case Step::tray_quit:
      return "tray_quit";
    case Step::page_quit:
      return "page_quit";
    case Step::tray_resume:
      return "tray_resume";
    case Step::page_status:
      return "page_status";
  }
  return "?";
}

struct PlannedStep {
  Step step;
  int status;   // exit_request only: 1 to 9, so the app's own requests (status 0) stand apart
  bool settle;  // wait for everything to quieten before the next step; else they overlap
};

std::vector<PlannedStep> draw_plan(std::uint32_t seed) {
  std::mt19937 draw(seed);
  std::vector<PlannedStep> plan(std::uniform_int_distribution<std::size_t>(1, 6)(draw));
  std::discrete_distribution<int> kind({30, 25, 25, 10, 10});
  for (auto& planned : plan) {
    planned.step = static_cast<Step>(kind(draw));
    planned.status = std::uniform_int_distribution<int>(1, 9)(draw);
    planned.settle = std::bernoulli_distribution(0.7)(draw);
  }
  return plan;
}

std::string describe(const std::vector<PlannedStep>& plan) {
  std::ostringstream out;
  for (const auto& planned : plan) {
    out << step_name(planned.step);
    if (planned.step == Step::exit_request) out << "(" << planned.status << ")";
    out << (planned.settle ? "; " : " & ");
  }
  return out.str();
}

// What the agent answers, drawn per request in the order requests arrive.
enum class Answer {
  paused,
  stopping,
  ready,
  paused_capitalised,
  other_node,
  refused,
  not_json,
  nothing
};

const char* answer_name(Answer answer) {
  switch (answer) {
    case Answer::paused:
      return "paused";
    case Answer::stopping:
      return "stopping";
    case Answer::ready:
      return "ready";
    case Answer::paused_capitalised:
      return "Paused";
    case Answer::other_node:
      return "other_node";
    case Answer::refused:
      return "refused";
    case Answer::not_json:
      return "not_json";
    case Answer::nothing:
      return "nothing";
  }
  return "?";
}

std::string bytes_of(Answer answer) {
  switch (answer) {
    case Answer::paused:
      return answer_with({{"phase", "paused"}}).bytes;
    case Answer::stopping:
      return answer_with({{"phase", "stopping"}, {"activeOperations", 1}}).bytes;
    case Answer::ready:
      return answer_with({{"phase", "ready"}}).bytes;
    case Answer::paused_capitalised:
      return answer_with({{"phase", "Paused"}}).bytes;
    case Answer::other_node:
      return test::FakeAnswer::ok_record("another-node", "paused").bytes;
    case Answer::refused:
      return refusal().bytes;
    case Answer::not_json:
      return "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\npaused";
    case Answer::nothing:
      return "";
  }
  return "";
}

bool is_pause(std::string_view request) {
  return request.starts_with("POST /v1/access HTTP/1.1\r\n") &&
         request.ends_with("\r\n\r\n{\"enabled\":false}");
}

// --- What one sequence observed, from every thread -------------------------------------------

struct Observed {
  std::mutex mutex;
  std::mt19937 answers;
  int clock = 0;                  // one tick per observation, in the order they were made
  int first_held = -1;            // tick of the first held exit request
  int first_confirming = -1;      // tick of the first pause answered "paused" after it
  std::size_t pauses = 0;         // pause requests the agent read
  std::size_t pauses_paused = 0;  // of those, answered "paused"
  std::size_t answered = 0;       // requests whose answer has been decided and its delay served
  std::vector<std::string> answers_given;
  std::vector<std::string> violations;

  void violation(std::string text) {
    violations.push_back("tick " + std::to_string(clock) + ": " + std::move(text));
  }
};

// The agent's answer to one request, drawn from the sequence's answer stream.
std::string respond(Observed& seen, std::string_view request) {
  Answer answer;
  std::chrono::milliseconds delay{0};
  {
    std::lock_guard lock(seen.mutex);
    ++seen.clock;
    if (EXIT_ALLOWED.load() && seen.first_confirming < 0) {
      seen.violation("EXIT_ALLOWED is set, but no exit confirmation can have got \"paused\"");
    }
    std::discrete_distribution<int> kind({35, 15, 10, 5, 5, 15, 5, 10});
    answer = static_cast<Answer>(kind(seen.answers));
    if (std::bernoulli_distribution(0.25)(seen.answers)) {
      delay = std::chrono::milliseconds(std::uniform_int_distribution<int>(50, 250)(seen.answers));
    }
    if (is_pause(request)) {
      ++seen.pauses;
      if (answer == Answer::paused) {
        ++seen.pauses_paused;
        if (seen.first_held >= 0 && seen.first_confirming < 0) seen.first_confirming = seen.clock;
      }
    }
    seen.answers_given.push_back(std::string(is_pause(request) ? "pause:" : "other:") +
                                 answer_name(answer) + (delay.count() ? "(slow)" : ""));
  }
  std::this_thread::sleep_for(delay);  // a slow answer
  {
    std::lock_guard lock(seen.mutex);
    ++seen.answered;
  }
  return bytes_of(answer);
}

// The run-event handler as start-up registers it, checked at every exit request.
shell::RunEventHandler checked_exit_policy(Observed& seen) {
  return [&seen](shell::AppHandle& app, shell::RunEvent& event) {
    if (event.kind != shell::RunEvent::Kind::exit_requested) {
      on_run_event(app, event);
      return;
    }
    // The flag only ever goes from unset to set, so a request held must have found it unset
    // before the handler ran, and one that passed must find it set afterwards.
    bool allowed_before = EXIT_ALLOWED.load();
    {
      // Noted before the handler runs: the confirmation it starts may reach the agent at once.
      std::lock_guard lock(seen.mutex);
      ++seen.clock;
      if (!allowed_before && seen.first_held < 0) seen.first_held = seen.clock;
    }
    on_run_event(app, event);
    bool allowed_after = EXIT_ALLOWED.load();
    std::lock_guard lock(seen.mutex);
    ++seen.clock;
    if (event.held() && allowed_before)
      seen.violation("an exit request was held with EXIT_ALLOWED set");
    if (event.held()) return;
    if (!allowed_after) seen.violation("an exit request passed with EXIT_ALLOWED unset");
    if (seen.first_confirming < 0) {
      seen.violation("an exit passed before any exit confirmation could have got \"paused\"");
    }
    auto process = app.state().get<agent::AgentProcess>();
    if (!process || process->parent_pipe_open()) {
      seen.violation("an exit passed while the parent pipe was still open");
    }
  };
}

// --- The parent pipe, watched from its read end ----------------------------------------------

// The write end lives at a number far above what the run opens, so no one else is given it
// while it is free. Once its end of file is seen, /dev/null is put at that number: a second
// close of the pipe would close the stand-in, and the end of the run would find it gone.
constexpr int pipe_number = 700;

struct WatchedPipe {
  int read_end = -1;
  std::atomic<int> ends_seen{0};
  std::atomic<bool> stand_in_placed{false};
  struct stat stand_in {};
};

agent::ChildHandle watch_parent_pipe(WatchedPipe& pipe, Observed& seen) {
  int ends[2];
  EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  EXPECT_EQ(::dup3(ends[1], pipe_number, O_CLOEXEC), pipe_number);
  ::close(ends[1]);
  pipe.read_end = ends[0];
  std::thread([&pipe, &seen] {
    char byte;
    while (::read(pipe.read_end, &byte, 1) > 0) {
    }
    bool allowed = EXIT_ALLOWED.load();
    int null_device = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int placed = ::fcntl(null_device, F_DUPFD_CLOEXEC, pipe_number);
    ::fstat(placed, &pipe.stand_in);
    ::close(null_device);
    {
      std::lock_guard lock(seen.mutex);
      ++seen.clock;
      if (!allowed) seen.violation("the parent pipe was closed while EXIT_ALLOWED was unset");
      if (placed != pipe_number) seen.violation("the pipe's number was taken by something else");
    }
    pipe.stand_in_placed = placed == pipe_number;
    pipe.ends_seen.fetch_add(1);
  }).detach();
  // The pid is never used: the app neither signals nor waits for its agent.
  return agent::ChildHandle(::getpid(), agent::UniqueFd(pipe_number));
}

bool pipe_still_open(const WatchedPipe& pipe) {
  pollfd entry{pipe.read_end, POLLIN, 0};
  return ::poll(&entry, 1, 0) == 0;
}

bool stand_in_intact(const WatchedPipe& pipe) {
  struct stat now {};
  return ::fstat(pipe_number, &now) == 0 && now.st_dev == pipe.stand_in.st_dev &&
         now.st_ino == pipe.stand_in.st_ino;
}

// --- Running one sequence --------------------------------------------------------------------

struct Driven {
  std::size_t quits = 0;          // tray and page quits: each sends one pause
  std::size_t tray_actions = 0;   // each sends the page one event
  std::size_t exit_requests = 0;  // outside exit requests, queued to the loop before they count
  std::vector<std::future<Result<shell::Json>>> page_calls;
};

std::size_t pending_calls(const Driven& driven) {
  std::size_t pending = 0;
  for (const auto& call : driven.page_calls) {
    if (call.wait_for(0ms) != std::future_status::ready) ++pending;
  }
  return pending;
}

std::size_t count_held(const shell::fake::FakeApp& app) {
  std::size_t held = 0;
  for (const auto& request : app.exit_requests().items()) held += request.held ? 1 : 0;
  return held;
}

struct Snapshot {
  std::size_t connections, answered, exits, events, pending;
  bool operator==(const Snapshot&) const = default;
};

// Waits until nothing is under way and nothing has changed for `quiet`: lets one step finish
// before the next starts. Not a verdict: steps that still overlap are allowed.
void settle(RunningApp& running, const test::FakeAgent& agent, Observed& seen, const Driven& driven,
            std::chrono::milliseconds quiet) {
  auto& app = running.fake();
  auto take = [&] {
    std::lock_guard lock(seen.mutex);
    return Snapshot{agent.connections(), seen.answered, app.exit_requests().size(),
                    app.events().size(), pending_calls(driven)};
  };
  auto deadline = Clock::now() + 20s;
  Snapshot last = take();
  auto since = Clock::now();
  while (Clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
    Snapshot now = take();
    if (!(now == last)) {
      last = now;
      since = Clock::now();
      continue;
    }
    if (now.connections == now.answered && now.pending == 0 && Clock::now() - since >= quiet) {
      return;
    }
  }
}

// The run is over when it has ended, or when everything it started has come to its end: every
// request answered, every page call completed, every quitter that got "paused" has asked for
// its exit, every held request's confirmation has paused and been refused with its event.
bool wait_until_done(RunningApp& running, const test::FakeAgent& agent, Observed& seen,
                     const Driven& driven) {
  auto& app = running.fake();
  return test::wait_until(
      [&] {
        if (running.wait_for_end(0ms)) return true;
        std::lock_guard lock(seen.mutex);
        const auto exits = app.exit_requests().items();
        std::size_t held = 0;
        std::size_t own_requests = 0;
        for (const auto& request : exits) {
          held += request.held ? 1 : 0;
          own_requests += request.status == 0 ? 1 : 0;
        }
        // An outside request still in the loop's queue has not been held yet: not at rest.
        return exits.size() - own_requests == driven.exit_requests &&
               agent.connections() == seen.answered && pending_calls(driven) == 0 &&
               seen.pauses == driven.quits + held && own_requests == seen.pauses_paused &&
               app.events().size() >= driven.tray_actions + held;
      },
      20s);
}

void run_sequence(std::uint32_t seed, const std::filesystem::path& home) {
  const auto plan = draw_plan(seed);
  SCOPED_TRACE("seed " + std::to_string(seed) + ": " + describe(plan));
  ::setenv("QUARN_HOME", home.c_str(), 1);

  auto& seen = keep<Observed>();
  seen.answers.seed(seed * 7919u + 17u);
  test::FakeAnswer scripted;
  scripted.respond = [&seen](std::string_view request) { return respond(seen, request); };
  auto& agent = keep<test::FakeAgent>(scripted);
  test::write_file(home / "local-control.json", test::descriptor_json(agent.port()));

  auto& pipe = keep<WatchedPipe>();
  auto& running =
      keep<RunningApp>(app_handlers(false), shell::fake::context_with_main_window(),
                       checked_exit_policy(seen), [&](shell::fake::FakeApp& app) {
                         start_action_workers(app);
                         app.state().manage<agent::AgentProcess>(watch_parent_pipe(pipe, seen));
                       });
  auto& app = running.fake();
  ASSERT_TRUE(app.wait_until_ready(10s));

  auto& driven = keep<Driven>();
  auto click = [&](std::string_view id) {
    (void)app.run_and_wait([&] { on_menu_click(app, id); });
  };
  for (const auto& planned : plan) {
    if (running.wait_for_end(0ms)) break;  // nothing more reaches an ended run
    switch (planned.step) {
      case Step::exit_request:
        app.request_exit(planned.status);
        ++driven.exit_requests;
        break;
      case Step::tray_quit:
        ++driven.quits;
        ++driven.tray_actions;
        click(item_id::quit);
        break;
      case Step::page_quit:
        ++driven.quits;
        driven.page_calls.push_back(app.invoke("main", "pause_and_quit", Json::object()));
        break;
      case Step::tray_resume:
        ++driven.tray_actions;
        click(item_id::resume);
        break;
      case Step::page_status:
        driven.page_calls.push_back(app.invoke("main", "get_status", Json::object()));
        break;
    }
    if (planned.settle) settle(running, agent, seen, driven, 30ms);
  }
  ASSERT_TRUE(wait_until_done(running, agent, seen, driven))
      << "the run never came to an end or to rest with every exit refused";

  const bool allowed = EXIT_ALLOWED.load();
  const auto exits = app.exit_requests().items();
  const std::size_t held = count_held(app);
  std::size_t pauses, pauses_paused;
  int first_confirming;
  std::string answers;
  {
    std::lock_guard lock(seen.mutex);
    for (const auto& violation : seen.violations) ADD_FAILURE() << violation;
    for (const auto& given : seen.answers_given) answers += given + " ";
    pauses = seen.pauses;
    pauses_paused = seen.pauses_paused;
    first_confirming = seen.first_confirming;
  }
  SCOPED_TRACE("answers: " + answers);

  // Every held request started one confirmation, which paused once; nothing else paused. (A quit
  // queued to the loop just as the run ended is never carried out.)
  if (allowed) {
    EXPECT_LE(pauses, driven.quits + held);
  } else {
    EXPECT_EQ(pauses, driven.quits + held);
  }
  EXPECT_LE(pipe.ends_seen.load(), 1);

  if (allowed) {
    EXPECT_GE(first_confirming, 0);
    // The first request that passed ends the run, with its own status.
    std::optional<int> passed;
    for (const auto& request : exits) {
      if (!request.held) {
        EXPECT_FALSE(passed.has_value()) << "a second request passed";
        passed = request.status;
      }
    }
    ASSERT_TRUE(passed.has_value()) << "the flag is set, yet no exit passed";
    EXPECT_EQ(running.wait_for_end(10s), passed);
    // The pipe was closed before the exit passed; its watcher may still be reporting it.
    EXPECT_TRUE(test::wait_until([&pipe] { return pipe.ends_seen.load() >= 1; }, 10s));
    EXPECT_EQ(pipe.ends_seen.load(), 1);
    EXPECT_TRUE(pipe.stand_in_placed.load());
    EXPECT_TRUE(stand_in_intact(pipe)) << "the parent pipe's number was closed a second time";
    return;
  }

  // No confirmation got "paused": the app runs on, every request was held, each one refused.
  EXPECT_FALSE(running.wait_for_end(0ms).has_value());
  EXPECT_EQ(held, exits.size());
  EXPECT_TRUE(pipe_still_open(pipe));
  EXPECT_EQ(pipe.ends_seen.load(), 0);
  std::size_t refusals = 0;
  for (const auto& event : app.events().items()) {
    if (event.payload == Json(messages::exit_not_confirmed)) ++refusals;
  }
  EXPECT_EQ(refusals, held);
  EXPECT_EQ(app.events().size(), driven.tray_actions + held);
  // Only a quitter that got "paused" asks for an exit of its own (status 0), once.
  std::size_t own_requests = 0;
  for (const auto& request : exits) own_requests += request.status == 0 ? 1 : 0;
  EXPECT_EQ(own_requests, pauses_paused);
}

// --- Many sequences, each in a process of its own ---------------------------------------------

struct Child {
  pid_t pid;
  std::uint32_t seed;
  std::unique_ptr<test::TempFolder> home;
  Clock::time_point started;
};

pid_t start_sequence(std::uint32_t seed, const std::filesystem::path& home) {
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    run_sequence(seed, home);
    std::fflush(nullptr);
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  return pid;
}

TEST(ExitGateProperty, AnExitPassesOnlyAfterAConfirmedPauseAndThePipeClosesAtMostOnce) {
  std::uint32_t next = first_seed;
  std::uint32_t end = first_seed + sequence_count;
  if (const char* only = std::getenv("QUARN_EXIT_GATE_SEED")) {
    next = static_cast<std::uint32_t>(std::strtoul(only, nullptr, 10));
    end = next + 1;
  }
  const std::size_t max_parallel = parallel_runs();
  std::vector<Child> running;
  std::vector<std::uint32_t> failed;
  // The first failure ends the run: a broken gate fails every sequence alike, and waiting out
  // each one's limits would take minutes.
  while ((next < end && failed.empty()) || !running.empty()) {
    if (!failed.empty()) {
      for (const auto& child : running) ::kill(child.pid, SIGKILL);
    }
    while (next < end && failed.empty() && running.size() < max_parallel) {
      auto home = std::make_unique<test::TempFolder>();
      pid_t pid = start_sequence(next, home->path());
      ASSERT_NE(pid, -1) << "fork failed";
      running.push_back(Child{pid, next++, std::move(home), Clock::now()});
    }
    std::this_thread::sleep_for(10ms);
    for (auto it = running.begin(); it != running.end();) {
      int status = 0;
      pid_t done = ::waitpid(it->pid, &status, WNOHANG);
      if (done == 0 && Clock::now() - it->started > sequence_limit) {
        ::kill(it->pid, SIGKILL);
        ::waitpid(it->pid, &status, 0);
        status = -1;
        done = it->pid;
      }
      if (done != it->pid) {
        ++it;
        continue;
      }
      const bool stopped_here =
          !failed.empty() && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
      if (!stopped_here && (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0))
        failed.push_back(it->seed);
      it = running.erase(it);
    }
  }
  for (auto seed : failed) {
    ADD_FAILURE() << "the sequence with seed " << seed
                  << " failed (its failures are printed above); rerun it alone with "
                     "QUARN_EXIT_GATE_SEED="
                  << seed;
  }
}

}  // namespace
}  // namespace quarn::app::test_support
