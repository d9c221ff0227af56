// Starting the packaged agent, with a recording fixture program as its runtime.

#include "agent/launch.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <latch>
#include <thread>

#include "agent/messages.hpp"
#include "packaged_agent_fixture.hpp"
#include "support/case_name.hpp"
#include "support/fake_agent.hpp"
#include "support/foreign_listener.hpp"
#include "support/scoped_env.hpp"
#include "support/waiting.hpp"

extern char** environ;

namespace quarn::agent {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeAgent;
using test::FakeAnswer;
using testing_support::PackagedAgent;
using testing_support::Shape;

constexpr auto patience = 10s;
// The maker's service, written out here rather than taken from the build setting that made the
// built-in value: a test fed by that setting would agree with any value at all.
constexpr std::string_view expected_service_origin = "https://quarn.fern-silo.example";

// Lets the agent go and reaps it, so no test leaves a process behind.
void release(AgentProcess& process) {
  const std::optional<pid_t> pid = process.child_pid();
  process.close_parent_pipe();
  if (pid) {
    EXPECT_EQ(testing_support::wait_for_exit(*pid, patience), 0);
  }
}

bool has_no_children() {
  errno = 0;
  return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

// True while `pid` is blocked in read() on its standard input, as the kernel reports it. A read
// on a pipe whose write end is closed returns at once, so this proves the pipe still open.
bool blocked_reading_stdin(pid_t pid) {
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  std::string first_argument;
  syscall >> number >> first_argument;
  return number == SYS_read && first_argument == "0x0";
}

TEST(Launch, AnsweringAgentIsLeftAlone) {
  PackagedAgent packaged;  // nothing installed: the resource folder must not be looked at
  FakeAgent running(FakeAnswer::ok_record());
  packaged.home().publish(running.port());

  for (const auto& resources : {std::optional<fs::path>(), std::optional(packaged.resources())}) {
    auto launched = launch_packaged_agent(resources);
    ASSERT_TRUE(launched.has_value()) << launched.error();
    EXPECT_FALSE(launched->has_value());
  }
  EXPECT_EQ(running.received().size(), 2U);
  EXPECT_TRUE(running.received()[0].starts_with("GET /v1/status HTTP/1.1\r\n"));

  AgentProcess process(std::nullopt);
  EXPECT_FALSE(process.has_child());
  process.close_parent_pipe();  // nothing to close
  EXPECT_FALSE(process.parent_pipe_open());
}

// An agent that runs but fails the probe does not stop a launch.
struct ProbeCase {
  const char* name;
  FakeAnswer answer;
  bool publish_live_port;
};

const ProbeCase probe_cases[] = {
    {"NoDescriptor", FakeAnswer::ok_record(), false},
    {"OtherNode", FakeAnswer::ok_record("stale-node"), true},
    {"Refused", FakeAnswer::raw("HTTP/1.1 401 Unauthorized\r\n\r\n"), true},
    {"NotJson", FakeAnswer::raw("HTTP/1.1 200 OK\r\n\r\nnope"), true},
};

class FailedProbe : public testing::TestWithParam<ProbeCase> {};

TEST_P(FailedProbe, LaunchesAllTheSame) {
  PackagedAgent packaged;
  packaged.make_runtime(Shape::fixture_program);
  packaged.make_entry(Shape::plain_file);
  FakeAgent running(GetParam().answer);
  if (GetParam().publish_live_port) packaged.home().publish(running.port());

  auto launched = launch_packaged_agent(packaged.resources());
  ASSERT_TRUE(launched.has_value()) << launched.error();
  ASSERT_TRUE(launched->has_value());
  AgentProcess process(std::move(*launched));
  EXPECT_TRUE(packaged.wait_started(patience));
  release(process);
}

INSTANTIATE_TEST_SUITE_P(Table, FailedProbe, testing::ValuesIn(probe_cases), test::CaseName());

TEST(Launch, StaleDescriptorLaunches) {
  PackagedAgent packaged;
  packaged.make_runtime(Shape::fixture_program);
  packaged.make_entry(Shape::plain_file);
  packaged.home().publish(test::unused_loopback_port());
  auto launched = launch_packaged_agent(packaged.resources());
  ASSERT_TRUE(launched.has_value() && launched->has_value());
  AgentProcess process(std::move(*launched));
  EXPECT_TRUE(packaged.wait_started(patience));
  release(process);
}

// Another user listening on the descriptor's port, with an answer our agent could have given,
// is not taken for the agent: the packaged one is started, and the listener learns nothing.
TEST(Launch, AnotherUsersListenerIsNotTakenForTheAgent) {
  QUARN_NEEDS_ANOTHER_USER();
  PackagedAgent packaged;
  packaged.make_runtime(Shape::fixture_program);
  packaged.make_entry(Shape::plain_file);
  test::ForeignListener impostor(FakeAnswer::ok_record().bytes);
  packaged.home().publish(impostor.port());

  auto launched = launch_packaged_agent(packaged.resources());
  ASSERT_TRUE(launched.has_value()) << launched.error();
  ASSERT_TRUE(launched->has_value()) << "the packaged agent was not started";
  AgentProcess process(std::move(*launched));
  EXPECT_TRUE(packaged.wait_started(patience));
  release(process);
  const auto received = impostor.finish();
  ASSERT_TRUE(received.has_value()) << "the other user's listener failed";
  EXPECT_EQ(*received, std::vector<std::string>{""}) << "one connection, not one byte";
}

TEST(Launch, NoResourceFolder) {
  PackagedAgent packaged;
  const auto launched = launch_packaged_agent(std::nullopt);
  ASSERT_FALSE(launched.has_value());
  EXPECT_EQ(launched.error(), messages::resources_unavailable);
}

// The regular-file checks (links followed, runtime first) and starting the runtime.
struct LayoutCase {
  const char* name;
  Shape runtime;
  Shape entry;
  std::string_view failure;  // empty: launched
};

const LayoutCase layout_cases[] = {
    {"Regular", Shape::fixture_program, Shape::plain_file, ""},
    {"RuntimeLinkToFile", Shape::link_to_file, Shape::plain_file, ""},
    {"EntryLinkToFile", Shape::fixture_program, Shape::link_to_file, ""},
    {"RuntimeMissing", Shape::missing, Shape::plain_file, messages::packaged_agent_missing},
    {"RuntimeFolder", Shape::folder, Shape::plain_file, messages::packaged_agent_missing},
    {"RuntimeBrokenLink", Shape::broken_link, Shape::plain_file, messages::packaged_agent_missing},
    {"EntryMissing", Shape::fixture_program, Shape::missing, messages::packaged_agent_missing},
    {"EntryFolder", Shape::fixture_program, Shape::folder, messages::packaged_agent_missing},
    {"EntryBrokenLink", Shape::fixture_program, Shape::broken_link,
     messages::packaged_agent_missing},
    // Checked before it is started: a non-executable runtime with no entry is "missing".
    {"RuntimeNotExecutableEntryMissing", Shape::plain_file, Shape::missing,
     messages::packaged_agent_missing},
    {"RuntimeNotExecutable", Shape::plain_file, Shape::plain_file, messages::launch_failed},
    {"RuntimeNotAProgram", Shape::executable_text, Shape::plain_file, messages::launch_failed},
};

class Layout : public testing::TestWithParam<LayoutCase> {};

TEST_P(Layout, LaunchesOrFailsLeavingNothingBehind) {
  const LayoutCase& c = GetParam();
  PackagedAgent packaged;
  packaged.make_runtime(c.runtime);
  packaged.make_entry(c.entry);
  const std::vector<int> descriptors_before = testing_support::open_descriptors();

  auto launched = launch_packaged_agent(packaged.resources());
  if (c.failure.empty()) {
    ASSERT_TRUE(launched.has_value()) << launched.error();
    ASSERT_TRUE(launched->has_value());
    AgentProcess process(std::move(*launched));
    EXPECT_TRUE(packaged.wait_started(patience));
    release(process);
    return;
  }
  ASSERT_FALSE(launched.has_value());
  EXPECT_EQ(launched.error(), c.failure);
  EXPECT_EQ(testing_support::open_descriptors(), descriptors_before);  // both pipe ends closed
  // No child exists, so none can still be on its way to recording its start.
  EXPECT_TRUE(has_no_children());
  EXPECT_FALSE(packaged.has_started());
}

INSTANTIATE_TEST_SUITE_P(Table, Layout, testing::ValuesIn(layout_cases), test::CaseName());

// One launch, then everything the child was given.
class Launched : public testing::Test {
 protected:
  void start() {
    packaged.make_runtime(Shape::fixture_program);
    packaged.make_entry(Shape::plain_file);
    auto launched = launch_packaged_agent(packaged.resources());
    ASSERT_TRUE(launched.has_value()) << launched.error();
    ASSERT_TRUE(launched->has_value());
    process.emplace(std::move(*launched));
    ASSERT_TRUE(packaged.wait_started(patience));
  }
  void TearDown() override {
    if (process) release(*process);
  }

  PackagedAgent packaged;
  std::optional<AgentProcess> process;
};

TEST_F(Launched, WithExactlyThisCommandLine) {
  start();
  const fs::path agent = packaged.agent_folder();
  EXPECT_EQ(
      packaged.recorded_argv(),
      (std::vector<std::string>{(agent / "node").string(), (agent / "dist" / "cli.js").string(),
                                "serve", "--connect", "--parent-pipe"}));
}

TEST_F(Launched, InTheAgentFolder) {
  start();
  EXPECT_EQ(fs::path(packaged.recorded_cwd()), fs::canonical(packaged.agent_folder()));
}

TEST_F(Launched, FromARelativeResourceFolder) {
  // The agent changes folder before its runtime is looked up, so the paths must not depend on
  // where this process stands.
  packaged.make_runtime(Shape::fixture_program);
  packaged.make_entry(Shape::plain_file);
  const fs::path previous = fs::current_path();
  fs::current_path(packaged.resources().parent_path());
  auto launched = launch_packaged_agent(packaged.resources().filename());
  fs::current_path(previous);
  ASSERT_TRUE(launched.has_value()) << launched.error();
  process.emplace(std::move(*launched));
  ASSERT_TRUE(packaged.wait_started(patience));
  EXPECT_EQ(packaged.recorded_argv().at(1), (packaged.agent_folder() / "dist" / "cli.js").string());
}

TEST_F(Launched, WithOurEnvironmentAndTheBuiltInServiceOrigin) {
  EXPECT_EQ(built_in_service_origin(), expected_service_origin);
  const test::ScopedEnv elsewhere("QUARN_SERVICE_ORIGIN", "https://elsewhere.example");
  const test::ScopedEnv marker("QUARN_TEST_MARKER", "value with spaces = and more");
  std::vector<std::string> expected;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with("QUARN_SERVICE_ORIGIN="))
      expected.emplace_back(*entry);
  }
  expected.push_back("QUARN_SERVICE_ORIGIN=" + std::string(expected_service_origin));
  start();
  std::vector<std::string> recorded = packaged.recorded_environment();
  std::sort(expected.begin(), expected.end());
  std::sort(recorded.begin(), recorded.end());
  EXPECT_EQ(recorded, expected);
}

TEST_F(Launched, WithTheOriginAddedWhenWeHaveNone) {
  const test::ScopedEnv none("QUARN_SERVICE_ORIGIN", std::nullopt);
  start();
  const auto recorded = packaged.recorded_environment();
  EXPECT_EQ(std::count(recorded.begin(), recorded.end(),
                       "QUARN_SERVICE_ORIGIN=" + std::string(expected_service_origin)),
            1);
}

TEST_F(Launched, WithOnlyTheThreeStandardStreams) {
  // Descriptors of ours without close-on-exec, as a GTK app has plenty of.
  const int file = ::open("/dev/null", O_RDONLY);
  int leaky_pipe[2];
  ASSERT_EQ(::pipe(leaky_pipe), 0);
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(file, 0);
  ASSERT_GE(socket, 0);
  start();
  ::close(file);
  ::close(leaky_pipe[0]);
  ::close(leaky_pipe[1]);
  ::close(socket);

  const auto descriptors = packaged.recorded_descriptors();
  ASSERT_EQ(descriptors.size(), 3U);
  EXPECT_EQ(descriptors[0].first, 0);
  EXPECT_TRUE(descriptors[0].second.starts_with("pipe:[")) << descriptors[0].second;
  EXPECT_EQ(descriptors[1], std::make_pair(1, std::string("/dev/null")));
  EXPECT_EQ(descriptors[2], std::make_pair(2, std::string("/dev/null")));
  // The parent pipe's write end stays with us, and only there.
  EXPECT_TRUE(testing_support::descriptor_with_target(descriptors[0].second).has_value());
}

TEST_F(Launched, SeesEndOfFileExactlyWhenThePipeIsClosed) {
  start();
  const pid_t child = process->child_pid().value_or(-1);
  ASSERT_TRUE(test::wait_until([child] { return blocked_reading_stdin(child); }, patience));
  EXPECT_FALSE(packaged.has_seen_eof());
  EXPECT_TRUE(process->parent_pipe_open());
  process->close_parent_pipe();
  EXPECT_FALSE(process->parent_pipe_open());
  EXPECT_TRUE(process->has_child());  // the handle stays
  EXPECT_TRUE(packaged.wait_eof(patience));
}

TEST_F(Launched, PipeIsClosedOnceWhateverCallsIt) {
  start();
  const std::string pipe_name = packaged.recorded_descriptors().at(0).second;
  const std::optional<int> write_end = testing_support::descriptor_with_target(pipe_name);
  ASSERT_TRUE(write_end.has_value());

  std::latch together(2);
  auto close_now = [&] {
    together.arrive_and_wait();
    process->close_parent_pipe();
  };
  std::thread first(close_now);
  std::thread second(close_now);
  first.join();
  second.join();
  EXPECT_TRUE(packaged.wait_eof(patience));
  EXPECT_FALSE(testing_support::descriptor_with_target(pipe_name).has_value());

  // Whatever holds that descriptor number now is not ours to close.
  const int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::dup2(devnull, *write_end), *write_end);
  ::close(devnull);
  process->close_parent_pipe();
  process->close_parent_pipe();
  const std::optional<pid_t> pid = process->child_pid();
  process.reset();  // destruction closes nothing more either
  EXPECT_GE(::fcntl(*write_end, F_GETFD), 0);
  ::close(*write_end);
  ASSERT_TRUE(pid.has_value());
  EXPECT_EQ(testing_support::wait_for_exit(*pid, patience), 0);
}

TEST_F(Launched, SeesEndOfFileWhenTheRecordIsDestroyed) {
  start();
  const std::optional<pid_t> pid = process->child_pid();
  process.reset();
  EXPECT_TRUE(packaged.wait_eof(patience));
  ASSERT_TRUE(pid.has_value());
  EXPECT_EQ(testing_support::wait_for_exit(*pid, patience), 0);
}

TEST(LaunchedByADyingProcess, SeesEndOfFile) {
  // A process of ours launches the agent and is then killed: the kernel closes the write end.
  // This test process adopts the orphaned agent so that it can reap it.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  PackagedAgent packaged;
  packaged.make_runtime(Shape::fixture_program);
  packaged.make_entry(Shape::plain_file);
  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);

  const pid_t launcher = ::fork();
  ASSERT_GE(launcher, 0);
  if (launcher == 0) {
    ::close(report[0]);
    auto launched = launch_packaged_agent(packaged.resources());
    const pid_t agent = launched && *launched ? (*launched)->pid() : -1;
    const AgentProcess holder(launched ? std::move(*launched) : std::nullopt);
    (void)!::write(report[1], &agent, sizeof agent);
    for (;;) ::pause();
  }
  // Whatever happens below, the launcher does not outlive the test.
  struct KillOnExit {
    pid_t pid;
    ~KillOnExit() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } launcher_guard{launcher};
  ::close(report[1]);
  pid_t agent = -1;
  const ssize_t got = ::read(report[0], &agent, sizeof agent);
  ::close(report[0]);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof agent));
  ASSERT_GT(agent, 0);
  ASSERT_TRUE(packaged.wait_started(patience));
  ASSERT_TRUE(test::wait_until([agent] { return blocked_reading_stdin(agent); }, patience));
  EXPECT_FALSE(packaged.has_seen_eof());

  ASSERT_EQ(::kill(launcher, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(launcher, &status, 0), launcher);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(packaged.wait_eof(patience));
  EXPECT_EQ(testing_support::wait_for_exit(agent, patience), 0);
}

}  // namespace
}  // namespace quarn::agent
