// The single-instance claim where no session bus can be used: the process runs alone, the claim
// decides within its limit, even for a bus that never answers, and the main loop keeps running
// while it is under way.
#include "shell/gtk/session_instance.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "claim_loop.hpp"
#include "silent_socket.hpp"
#include "support/case_name.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace quarn::shell::gtk {
namespace {

using namespace std::chrono_literals;

// Far more than a claim that gives up at its limit needs, even on two busy cores.
constexpr auto slack = 5s;

// Counts the ticks of a short timer on the main loop while the claim is undecided.
class Ticker {
 public:
  explicit Ticker(const SessionInstance*& watched) : watched_(watched) {
    source_ = g_timeout_add(10, &Ticker::tick, this);
  }
  ~Ticker() { g_source_remove(source_); }
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;
  [[nodiscard]] int while_undecided() const { return while_undecided_; }

 private:
  static gboolean tick(gpointer self) {
    auto* ticker = static_cast<Ticker*>(self);
    if (ticker->watched_ && !ticker->watched_->role()) ++ticker->while_undecided_;
    return G_SOURCE_CONTINUE;
  }
  const SessionInstance*& watched_;
  guint source_ = 0;
  int while_undecided_ = 0;
};

enum class Bus { nothing_listens, never_answers, not_configured, invalid_identifier };

struct NoBusCase {
  const char* name;
  Bus bus;
};

class ClaimWithoutBus : public testing::TestWithParam<NoBusCase> {};

TEST_P(ClaimWithoutBus, RunsAloneWithinTheLimit) {
  test::TempFolder folder;
  const auto socket_path = folder.path() / "bus-socket";
  SilentListener silent(socket_path);
  ASSERT_TRUE(silent.listening());
  std::optional<std::string> address = "unix:path=" + (folder.path() / "no-socket").string();
  if (GetParam().bus == Bus::never_answers) address = "unix:path=" + socket_path.string();
  if (GetParam().bus == Bus::not_configured) address.reset();
  const std::string identifier = GetParam().bus == Bus::invalid_identifier
                                     ? "not an identifier"
                                     : "com.fernsilo.quarn.control.test";
  // A runtime folder with no bus in it (GLib keeps the first one it reads for the process).
  test::ScopedEnv runtime("XDG_RUNTIME_DIR", folder.path().string());
  test::ScopedEnv bus_address("DBUS_SESSION_BUS_ADDRESS", address);

  const SessionInstance* watched = nullptr;
  Ticker ticker(watched);
  bool activated = false;
  int decisions = 0;
  std::optional<SessionInstance::Role> decided;
  const auto started = std::chrono::steady_clock::now();
  // That the call itself never waits for the bus shows below, against a limit far beyond any
  // slack (NeverWaitsOnTheMainThreadForASilentBus).
  const auto instance = SessionInstance::claim(
      identifier, [&] { activated = true; },
      [&](SessionInstance::Role role) {
        ++decisions;
        decided = role;
      });
  watched = instance.get();
  // Told from the loop, never from inside the call.
  EXPECT_FALSE(instance->role().has_value());
  EXPECT_EQ(decisions, 0);
  spin_until([&] { return decided.has_value(); });
  const auto waited = std::chrono::steady_clock::now() - started;

  EXPECT_EQ(decided, SessionInstance::Role::alone);
  EXPECT_EQ(instance->role(), SessionInstance::Role::alone);
  EXPECT_EQ(decisions, 1);
  EXPECT_LT(waited, claim_limit + slack);
  EXPECT_FALSE(activated);
  if (GetParam().bus == Bus::never_answers) {
    // The loop went on with other work while the bus was being asked.
    EXPECT_GT(ticker.while_undecided(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ClaimWithoutBus,
                         testing::Values(NoBusCase{"NothingListens", Bus::nothing_listens},
                                         NoBusCase{"NeverAnswers", Bus::never_answers},
                                         NoBusCase{"NotConfigured", Bus::not_configured},
                                         NoBusCase{"InvalidIdentifier", Bus::invalid_identifier}),
                         test::CaseName());

// With a limit far beyond the slack, a claim that waited for the bus anywhere on the main thread
// (in the call, or in a callback on the loop) would show: the call returns, and the loop keeps
// ticking, long before the silent bus could decide anything.
TEST(ClaimWithoutBus, NeverWaitsOnTheMainThreadForASilentBus) {
  constexpr auto far_limit = 30s;  // six times the slack
  constexpr int ticks_seen = 50;   // half a second of the ticker's 10 ms
  test::TempFolder folder;
  const auto socket_path = folder.path() / "bus-socket";
  SilentListener silent(socket_path);
  ASSERT_TRUE(silent.listening());
  test::ScopedEnv runtime("XDG_RUNTIME_DIR", folder.path().string());
  test::ScopedEnv bus_address("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket_path.string());

  const SessionInstance* watched = nullptr;
  Ticker ticker(watched);
  bool told = false;
  const auto started = std::chrono::steady_clock::now();
  auto instance = SessionInstance::claim(
      "com.fernsilo.quarn.control.test", {}, [&](SessionInstance::Role) { told = true; },
      far_limit);
  EXPECT_LT(std::chrono::steady_clock::now() - started, slack);
  watched = instance.get();
  spin_until([&] { return told || ticker.while_undecided() >= ticks_seen; });
  EXPECT_LT(std::chrono::steady_clock::now() - started, slack);
  EXPECT_FALSE(told);
  EXPECT_FALSE(instance->role().has_value());
  instance.reset();  // ends the claim under way; the silent bus never hears of it again
}

// A claim ended before it decided says nothing afterwards, and leaves the loop sound.
TEST(ClaimWithoutBus, EndedBeforeDecidingStaysSilent) {
  test::TempFolder folder;
  const auto socket_path = folder.path() / "bus-socket";
  SilentListener silent(socket_path);
  ASSERT_TRUE(silent.listening());
  test::ScopedEnv runtime("XDG_RUNTIME_DIR", folder.path().string());
  test::ScopedEnv bus_address("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket_path.string());

  bool first_told = false;
  auto first = SessionInstance::claim("com.fernsilo.quarn.control.test", {},
                                      [&](SessionInstance::Role) { first_told = true; });
  first.reset();
  // A second claim against the same silent bus runs its whole course: past the first's limit.
  std::optional<SessionInstance::Role> second_role;
  const auto second =
      SessionInstance::claim("com.fernsilo.quarn.control.test", {},
                             [&](SessionInstance::Role role) { second_role = role; });
  spin_until([&] { return second_role.has_value(); });
  EXPECT_EQ(second_role, SessionInstance::Role::alone);
  EXPECT_FALSE(first_told);
}

struct PathCase {
  const char* name;
  const char* identifier;
  const char* path;
};

class ObjectPath : public testing::TestWithParam<PathCase> {};

// Where GApplication serves the same identifier, so its launches and ours meet.
TEST_P(ObjectPath, FollowsGApplication) {
  EXPECT_EQ(SessionInstance::object_path(GetParam().identifier), GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(Table, ObjectPath,
                         testing::Values(PathCase{"Dots", "com.fernsilo.quarn.control",
                                                  "/com/fernsilo/quarn/control"},
                                         PathCase{"Dashes", "com.fern-silo.quarn-control",
                                                  "/com/fern_silo/quarn_control"}),
                         test::CaseName());

}  // namespace
}  // namespace quarn::shell::gtk
