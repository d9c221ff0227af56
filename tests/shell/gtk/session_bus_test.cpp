// The start-up probe of the session bus: a bus that answers, none at all, and buses that take
// the connection and never answer (a socket that only listens, a dbus-daemon stopped with
// SIGSTOP) are told apart, each within the limit; and a process pointed at no bus fails its
// later bus connections at once instead of waiting.
#include "shell/gtk/session_bus.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "silent_socket.hpp"
#include "support/case_name.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"
#include "support/thread_refusal.hpp"

namespace quarn::shell::gtk {
namespace {

using namespace std::chrono_literals;

// The probe's limit in these tests, and what a probe that keeps to it may take beyond it even
// on two busy cores.
constexpr auto limit = 300ms;
constexpr auto slack = 5s;

// A private dbus-daemon on a socket in `folder`; stopped with SIGSTOP on request, and ended
// (continued first) when the object goes.
class PrivateBus {
 public:
  explicit PrivateBus(const std::filesystem::path& folder) : socket_(folder / "bus") {
    const std::string listen = "--address=unix:path=" + socket_.string();
    const char* argv[] = {"dbus-daemon", "--session",    "--nofork",
                          "--nopidfile", listen.c_str(), nullptr};
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                       static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                G_SPAWN_STDOUT_TO_DEV_NULL),
                       nullptr, nullptr, &pid_, &error)) {
      g_clear_error(&error);
      return;
    }
    // Ready once its socket exists (ctest's timeout ends a daemon that never gets there).
    while (!std::filesystem::exists(socket_)) std::this_thread::sleep_for(10ms);
  }
  ~PrivateBus() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGCONT);
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  [[nodiscard]] bool running() const { return pid_ > 0; }
  void stop() { ::kill(pid_, SIGSTOP); }
  void resume() { ::kill(pid_, SIGCONT); }
  [[nodiscard]] std::string address() const { return "unix:path=" + socket_.string(); }

 private:
  std::filesystem::path socket_;
  GPid pid_ = 0;
};

enum class Bus { answering, stopped, only_listening, nothing_there };

struct ProbeCase {
  const char* name;
  Bus bus;
  SessionBusState expected;
};

class Probe : public testing::TestWithParam<ProbeCase> {};

TEST_P(Probe, TellsTheBusApartWithinTheLimit) {
  test::TempFolder folder;
  std::optional<PrivateBus> daemon;
  std::optional<SilentListener> silent;
  std::string address = "unix:path=" + (folder.path() / "nothing").string();
  switch (GetParam().bus) {
    case Bus::answering:
    case Bus::stopped:
      daemon.emplace(folder.path());
      ASSERT_TRUE(daemon->running());
      if (GetParam().bus == Bus::stopped) daemon->stop();
      address = daemon->address();
      break;
    case Bus::only_listening:
      silent.emplace(folder.path() / "silent");
      ASSERT_TRUE(silent->listening());
      address = "unix:path=" + (folder.path() / "silent").string();
      break;
    case Bus::nothing_there:
      break;
  }
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(probe_session_bus(address, limit), GetParam().expected);
  EXPECT_LT(std::chrono::steady_clock::now() - started, limit + slack);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Probe,
    testing::Values(ProbeCase{"Answering", Bus::answering, SessionBusState::answers},
                    ProbeCase{"StoppedDaemon", Bus::stopped, SessionBusState::silent},
                    ProbeCase{"OnlyListening", Bus::only_listening, SessionBusState::silent},
                    ProbeCase{"NothingThere", Bus::nothing_there, SessionBusState::absent}),
    test::CaseName());

// After do_without_session_bus, GLib's shared session bus (which GTK asks for with no deadline)
// fails at once, though the configured bus still takes connections: a silent one here.
TEST(WithoutSessionBus, LaterConnectionsFailAtOnce) {
  test::TempFolder folder;
  SilentListener silent(folder.path() / "silent");
  ASSERT_TRUE(silent.listening());
  test::ScopedEnv runtime("XDG_RUNTIME_DIR", folder.path().string());
  test::ScopedEnv bus_address("DBUS_SESSION_BUS_ADDRESS",
                              "unix:path=" + (folder.path() / "silent").string());
  do_without_session_bus();
  EXPECT_EQ(session_bus_address(), std::string(no_bus_address));
  const auto started = std::chrono::steady_clock::now();
  GError* error = nullptr;
  GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  EXPECT_EQ(shared, nullptr);
  EXPECT_NE(error, nullptr);
  g_clear_error(&error);
  if (shared) g_object_unref(shared);
  EXPECT_LT(std::chrono::steady_clock::now() - started, slack);
}

// A bus silent past the start-up limit that answers later: the wait, which has no deadline of its
// own, hears it; and once pointed at it again, GLib's shared connection (which failed while the
// process was pointed at no bus) reaches it.
TEST(LateSessionBus, HearsABusThatAnswersLateAndTheProcessUsesItAgain) {
  constexpr auto late = bus_answer_limit * 3;  // well past the start-up limit
  test::TempFolder folder;
  PrivateBus daemon(folder.path());
  ASSERT_TRUE(daemon.running());
  daemon.stop();
  test::ScopedEnv runtime("XDG_RUNTIME_DIR", folder.path().string());
  test::ScopedEnv bus_address("DBUS_SESSION_BUS_ADDRESS", daemon.address());
  ASSERT_EQ(probe_session_bus(daemon.address(), limit), SessionBusState::silent);
  do_without_session_bus();
  GDBusConnection* before = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_EQ(before, nullptr);

  std::atomic<bool> answered{false};
  auto waiting = LateSessionBus::wait_for(daemon.address(), [&] { answered = true; });
  ASSERT_NE(waiting, nullptr);
  std::this_thread::sleep_for(late);
  EXPECT_FALSE(answered.load()) << "answered by a stopped bus";
  daemon.resume();
  const auto resumed = std::chrono::steady_clock::now();
  while (!answered && std::chrono::steady_clock::now() - resumed < slack) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(answered.load()) << "the bus that answered late went unheard";
  waiting.reset();

  use_session_bus_again(daemon.address());
  GError* error = nullptr;
  GDBusConnection* after = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  EXPECT_NE(after, nullptr) << (error ? error->message : "");
  g_clear_error(&error);
  if (after) {
    g_dbus_connection_set_exit_on_close(after, FALSE);
    g_object_unref(after);
  }
}

// A bus that never answers is waited for until the wait is ended, which ends it at once.
TEST(LateSessionBus, EndsAtOnceForABusThatNeverAnswers) {
  test::TempFolder folder;
  SilentListener silent(folder.path() / "silent");
  ASSERT_TRUE(silent.listening());
  std::atomic<bool> answered{false};
  auto waiting = LateSessionBus::wait_for("unix:path=" + (folder.path() / "silent").string(),
                                          [&] { answered = true; });
  ASSERT_NE(waiting, nullptr);
  std::this_thread::sleep_for(bus_answer_limit);
  const auto ending = std::chrono::steady_clock::now();
  waiting.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - ending, slack);
  EXPECT_FALSE(answered.load());
}

// Where the variable is not set, the bus is the socket in the runtime folder, if there is one;
// otherwise there is none (and nothing is started to make one).
TEST(SessionBusAddress, FallsBackToTheRuntimeFolderOnly) {
  test::TempFolder folder;
  test::ScopedEnv runtime("XDG_RUNTIME_DIR", folder.path().string());
  test::ScopedEnv bus_address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  EXPECT_EQ(session_bus_address(), std::nullopt);
  SilentListener socket(folder.path() / "bus");
  ASSERT_TRUE(socket.listening());
  EXPECT_EQ(session_bus_address(), "unix:path=" + (folder.path() / "bus").string());
}

// With no thread to probe from (another user took the last task slots) the probe says "absent",
// so the app starts as without a bus instead of ending.
TEST(SessionBusProbeDeathTest, NoThreadToProbeWithIsNoBus) {
  test::TempFolder folder;
  SilentListener socket(folder.path() / "bus");
  ASSERT_TRUE(socket.listening());
  const std::string address = "unix:path=" + (folder.path() / "bus").string();
  EXPECT_EXIT(
      {
        if (!test::refuse_new_threads()) std::_Exit(2);
        std::_Exit(probe_session_bus(address, limit) == SessionBusState::absent ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quarn::shell::gtk
