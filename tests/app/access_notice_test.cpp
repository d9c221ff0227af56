/*
 * Tests how the agent's answers become the desktop notice and the tray icon's attention, in three
 * layers. A table feeds AccessNotice directly, with a recording notifier in place of a desktop. A
 * fixture then sends the notice's action and the tray's menu click through the fake shell to a
 * fake agent and compares what each one caused. Last, the whole app runs in a process of its own,
 * where the monitor's answers drive notice, icon and status line.
 */
#include "app/access_notice.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/monitor.hpp"
#include "app/threads.hpp"
#include "app/tray_menu.hpp"
#include "app_test_support.hpp"
#include "fake/running_app.hpp"
#include "support/case_name.hpp"
#include "support/descriptor_files.hpp"
#include "tray_image_shapes.hpp"

namespace quarn::app::test_support {
namespace {

using shell::fake::NoticeCall;
using shell::fake::RunningApp;

// The outcome of a query that gave no record: only a message, with no phase to read.
Result<agent::Json> failure() { return std::unexpected(std::string("Quarn agent is not running")); }

TEST(AccessNotice, OnlyThePhaseActiveExactlyCountsAsActive) {
  struct Case {
    Result<agent::Json> outcome;
    bool active;
  };
  // Near misses matter most here: another letter case, a trailing space, a list holding "active",
  // the right word under another member, and an error whose message happens to be "active".
  const Case cases[] = {
      {record_with({{"phase", "active"}}), true},
      {record_with({{"phase", "active"}, {"enabled", false}}), true},
      {record_with({{"phase", "Active"}}), false},
      {record_with({{"phase", "active "}}), false},
      {record_with({{"phase", "ready"}}), false},
      {record_with({{"phase", "paused"}}), false},
      {record_with({{"phase", "stopping"}}), false},
      {record_with({{"phase", ""}}), false},
      {record_with(Json::object()), false},
      {record_with({{"phase", true}}), false},
      {record_with({{"phase", {"active"}}}), false},
      {record_with({{"state", "active"}}), false},
      {failure(), false},
      {std::unexpected(std::string("active")), false},
  };
  for (const auto& c : cases) {
    // The rows have no names, so a failure is labelled with the record itself or, where there is
    // none, with the error text.
    SCOPED_TRACE(c.outcome ? c.outcome->dump() : c.outcome.error());
    EXPECT_EQ(is_active(c.outcome), c.active);
  }
}

TEST(AccessNotice, SpeaksAsThePageAndOffersTheTraysPause) {
  auto notice = active_notice();
  EXPECT_EQ(notice.title, "F+S support is active");
  EXPECT_EQ(notice.body,
            "An F+S administrator can now run commands and transfer files as your current user.");
  // The same id is picked in NoticeActionTest below and clicked in the tray menu; a change here
  // has to be made there too.
  EXPECT_EQ(notice.action_id, "pause");
  EXPECT_EQ(notice.action_label, "Pause F+S access");
  EXPECT_EQ(notice.icon, "quarn-control");
  EXPECT_EQ(notice.desktop_entry, "quarn-control");
}

// Records what the notice logic asks of the notifier, as "show" and "withdraw".
class RecordingNotifier final : public shell::Notifier {
 public:
  void show(shell::Notice notice) override {
    // Checked at the call, because only the word "show" is kept: the lists compared later could
    // not tell one notice from another.
    EXPECT_EQ(notice.title, active_notice().title);
    calls.push_back("show");
  }
  void withdraw() override { calls.push_back("withdraw"); }
  std::vector<std::string> calls;
};

// A row lists answers and the changes they cause, not one result per answer. In
// "allowed_then_active_then_paused" seven answers give two calls: "show" at the first active,
// "withdraw" at the first paused, nothing for the repeats.
struct Transitions {
  const char* name;
  std::vector<Result<agent::Json>> answers;  // one per monitor cycle, in order
  std::vector<std::string> notices;
  std::vector<bool> attention;  // every change of the tray's attention, in order
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Transitions; failures then print the row's name instead of its raw bytes.
void PrintTo(const Transitions& row, std::ostream* out) { *out << row.name; }

class TransitionTest : public ::testing::TestWithParam<Transitions> {};

TEST_P(TransitionTest, OneNoticePerChangeIntoActiveWithdrawnWhenItEnds) {
  const auto& row = GetParam();
  auto notifier = std::make_shared<RecordingNotifier>();
  auto attention = std::make_shared<shell::TrayAttention>();
  std::vector<bool> changes;
  attention->follow([&](bool wanted) { changes.push_back(wanted); });
  changes.clear();  // the follower hears the current wish at once; only changes count here

  // The answers are handed over on the test's own thread, with no monitor running, so a row needs
  // no waiting.
  AccessNotice notice(notifier, attention);
  for (const auto& answer : row.answers) notice.observe(answer);

  EXPECT_EQ(notifier->calls, row.notices);
  EXPECT_EQ(changes, row.attention);
  // The follower holds a reference to `changes`, which is destroyed before `attention`; it is
  // replaced by an empty one while both still exist.
  attention->follow({});
}

const auto active = record_with({{"phase", "active"}});
const auto ready = record_with({{"phase", "ready"}});
const auto paused = record_with({{"phase", "paused"}});

// Any answer other than active ends a session, a failed query included, and the next active opens
// a new one. "two_sessions" ends while active, so its second "show" has no "withdraw" after it.
INSTANTIATE_TEST_SUITE_P(
    AccessNotice, TransitionTest,
    ::testing::Values(Transitions{"active_from_the_first_cycle_on",
                                  {active, active, active, active, active},
                                  {"show"},
                                  {true}},
                      Transitions{"off_from_the_start", {paused, paused, paused, paused}, {}, {}},
                      Transitions{
                          "unverified_from_the_start", {failure(), failure(), failure()}, {}, {}},
                      Transitions{"allowed_then_active_then_paused",
                                  {paused, ready, active, active, active, paused, paused},
                                  {"show", "withdraw"},
                                  {true, false}},
                      Transitions{"stopping_ends_it",
                                  {active, record_with({{"phase", "stopping"}}), paused},
                                  {"show", "withdraw"},
                                  {true, false}},
                      Transitions{"a_failed_query_ends_it_and_the_next_active_shows_again",
                                  {active, failure(), active, active},
                                  {"show", "withdraw", "show"},
                                  {true, false, true}},
                      Transitions{"another_letter_case_is_not_active",
                                  {active, record_with({{"phase", "Active"}}),
                                   record_with({{"phase", "Active"}})},
                                  {"show", "withdraw"},
                                  {true, false}},
                      Transitions{"a_record_without_phase_is_not_active",
                                  {active, record_with(Json::object())},
                                  {"show", "withdraw"},
                                  {true, false}},
                      Transitions{"two_sessions",
                                  {paused, active, ready, ready, active},
                                  {"show", "withdraw", "show"},
                                  {true, false, true}}),
    test::CaseName());

// The notice's action and the tray's pause, side by side against the same agent.
class NoticeActionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home.publish(agent.port());
    ASSERT_TRUE(fake.wait_until_ready(5s));
    window = fake.fake_window("main");
    ASSERT_NE(window, nullptr);
    // The notifier is created on the app's main thread with the real action handler. The check
    // after it makes sure that a pick on fake.notifier() reaches this very one.
    ASSERT_TRUE(
        fake.run_and_wait([&] { notifier = fake.create_notifier(on_notice_action).value(); }));
    ASSERT_EQ(notifier, fake.notifier());
  }

  // Members are destroyed in reverse order, so the app is gone before the agent it talks to and
  // the home where the port is published.
  test::AgentHome home;
  test::FakeAgent agent{answer_with({{"phase", "paused"}})};
  // The handlers are empty, so `setup` does not run and the agent hears only what a test's own
  // action causes; the exact lists of requests below depend on that.
  RunningApp running{
      {}, shell::fake::context_with_main_window(), hold_every_exit, start_action_workers};
  shell::fake::FakeApp& fake = running.fake();
  std::shared_ptr<shell::fake::FakeWindow> window;
  std::shared_ptr<shell::Notifier> notifier;
};

TEST_F(NoticeActionTest, PausesExactlyAsTheTraysPause) {
  struct Outcome {
    std::vector<Asked> asked;
    std::vector<shell::fake::EmittedEvent> events;
    std::size_t window_requests;
  };
  // `shown`: the pause brings the window forward (show and focus), which follows the event.
  auto outcome_of = [&](const std::function<void()>& act, bool shown) {
    // Agent, events and window keep their whole history, so the sizes before the action mark where
    // its own part starts. If one request was there before and two are there after, the outcome
    // holds just the second.
    auto asked_before = asked(agent).size();
    auto events_before = fake.events().size();
    auto window_before = window->requests().size();
    act();
    EXPECT_TRUE(fake.events().wait_for_count(events_before + 1, 10s));
    if (shown) {
      EXPECT_TRUE(window->requests().wait_for_count(window_before + 2, 10s));
    }
    // Lets main-thread work that is already queued finish first, so that a surplus event or window
    // request is counted too. Where the window must stay hidden there is nothing to wait for, and
    // this is the only pause before the count.
    drain_main_thread(fake);
    auto all_asked = asked(agent);
    auto all_events = fake.events().items();
    return Outcome{
        {all_asked.begin() + static_cast<std::ptrdiff_t>(asked_before), all_asked.end()},
        {all_events.begin() + static_cast<std::ptrdiff_t>(events_before), all_events.end()},
        window->requests().size() - window_before};
  };
  auto picked = [&] { ASSERT_TRUE(fake.notifier()->pick("pause")); };
  // A menu click is delivered on the main thread, while the notice's pick is made from the test's
  // thread; the results must not differ for that.
  auto clicked = [&] { ASSERT_TRUE(fake.run_and_wait([&] { on_menu_click(fake, "pause"); })); };

  struct Case {
    test::FakeAnswer answer;
    bool shown;
  };
  // A confirmed pause leaves the window alone; a refused one brings it forward with two requests,
  // show and focus. Each answer is tried by both routes before the next is set.
  for (const auto& c : {Case{answer_with({{"phase", "paused"}}), false}, Case{refusal(), true}}) {
    agent.set_answer(c.answer);
    auto from_notice = outcome_of(picked, c.shown);
    auto from_tray = outcome_of(clicked, c.shown);
    EXPECT_EQ(from_notice.asked, std::vector<Asked>{Asked::pause});
    EXPECT_EQ(from_notice.asked, from_tray.asked);
    ASSERT_EQ(from_notice.events.size(), 1u);
    ASSERT_EQ(from_tray.events.size(), 1u);
    EXPECT_EQ(from_notice.events[0].name, from_tray.events[0].name);
    EXPECT_EQ(from_notice.events[0].payload, from_tray.events[0].payload);
    EXPECT_EQ(from_notice.window_requests, c.shown ? 2u : 0u);
    EXPECT_EQ(from_notice.window_requests, from_tray.window_requests);
  }
  EXPECT_EQ(fake.exit_requests().size(), 0u);
}

TEST_F(NoticeActionTest, NoOtherActionReachesTheAgent) {
  // pick returns true for these ids as well: it tells that the action was delivered, not that
  // anything came of it.
  for (std::string id : {"", "default", "resume", "quit", "open", "status", "Pause", "pause "}) {
    ASSERT_TRUE(fake.notifier()->pick(id));
  }
  ASSERT_TRUE(fake.notifier()->pick("pause"));  // the only one that does anything
  // The real pause comes last as a marker. Once its event is in, nine picks must have led to one
  // request and one event in all.
  ASSERT_TRUE(fake.events().wait_for_count(1, 10s));
  drain_main_thread(fake);
  EXPECT_EQ(asked(agent), std::vector<Asked>{Asked::pause});
  EXPECT_EQ(fake.events().size(), 1u);
  EXPECT_EQ(fake.exit_requests().size(), 0u);
}

// The whole app on the fake shell: the monitor's answers drive the notice and the icon.
TEST(AccessNoticeInTheApp, FollowsTheMonitorOverSeveralCyclesWithoutChangingIt) {
  run_isolated([] {
    auto& home = keep<test::AgentHome>();
    auto& agent = keep<test::FakeAgent>(answer_with({{"phase", "active"}}));
    home.publish(agent.port());
    auto& running = keep<RunningApp>(app_handlers(true), shell::fake::context_with_main_window(),
                                     hold_every_exit);
    auto& fake = running.fake();
    ASSERT_TRUE(fake.wait_until_ready(10s));
    auto tray = fake.tray_icon();
    ASSERT_TRUE(tray.has_value());
    ASSERT_NE(tray->attention, nullptr);
    // The pictures the app hands the shell, pixel by pixel as they are meant to look.
    expect_tray_picture(tray->image, false);
    expect_tray_picture(tray->attention_image, true);
    auto notifier = fake.notifier();
    ASSERT_NE(notifier, nullptr);
    auto status_line = fake.menu_item("status");

    // Three cycles, all "active": one notice, and the icon asks for attention.
    ASSERT_TRUE(status_line->text_changes().wait_for_count(3, 20s));
    // By the third status line a notice repeated for every active answer would have shown up as a
    // second or third call.
    auto calls = notifier->calls().items();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, NoticeCall::Kind::show);
    EXPECT_EQ(calls[0].notice.title, active_notice().title);
    EXPECT_TRUE(tray->attention->wanted());
    // The monitor went on as ever: one event and one status line per cycle.
    EXPECT_EQ(status_line->text(), "Access: active");

    agent.set_answer(answer_with({{"phase", "paused"}}));
    ASSERT_TRUE(notifier->calls().wait_for_count(2, 20s));
    // The withdrawal may be seen before the same cycle has set its line. Of two further lines, at
    // least the second belongs to a later cycle, which must not withdraw again.
    auto seen = status_line->text_changes().size();
    ASSERT_TRUE(status_line->text_changes().wait_for_count(seen + 2, 20s));
    calls = notifier->calls().items();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].kind, NoticeCall::Kind::withdraw);
    EXPECT_FALSE(tray->attention->wanted());
    EXPECT_EQ(status_line->text(), "Access: paused");
    auto events = fake.events().items();
    auto lines = status_line->text_changes().size();
    EXPECT_GE(events.size(), lines);  // every cycle emitted before it set the line
    for (const auto& event : events) EXPECT_EQ(event.name, "quarn-status");
  });
}

}  // namespace
}  // namespace quarn::app::test_support
