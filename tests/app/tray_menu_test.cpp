/*
 * Checks the tray menu from its fixed contents through to what a click brings about. The first
 * tests compare items, icon options and the mapping from id to action without a running app. The
 * fixture then starts a fake app and a fake agent, and clicks are made on the app's main thread. A
 * pause click finishes on another thread, so those tests wait for its event and drain the main
 * thread before they look at the window or the agent. The table at the end calls the action
 * directly and covers each outcome it lists.
 */
#include "app/tray_menu.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/menu_action.hpp"
#include "app/messages.hpp"
#include "app/threads.hpp"
#include "app_test_support.hpp"
#include "fake/running_app.hpp"
#include "support/case_name.hpp"
#include "support/descriptor_files.hpp"
#include "support/tray_menu_table.hpp"

namespace quarn::app::test_support {
namespace {

using shell::fake::RunningApp;

TEST(TrayMenu, HasTheTablesItemsInOrder) {
  const auto& expected = test::tray_menu_table();
  ASSERT_FALSE(expected.empty()) << "the tray menu's table could not be read";
  const auto& items = tray_items();
  // The loop below indexes both lists with the same i, so a difference in length has to end the
  // test here.
  ASSERT_EQ(items.size(), expected.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(expected[i].id);
    EXPECT_EQ(items[i].id, expected[i].id);
    EXPECT_EQ(items[i].text, expected[i].label);
    EXPECT_EQ(items[i].enabled, expected[i].enabled);
  }
}

// The image is checked where the running app hands it to the shell (access_notice_test.cpp).
TEST(TrayMenu, TheIconCarriesItsIdTooltipAndMenu) {
  auto menu = std::make_shared<shell::Menu>();
  auto options = tray_icon_options(menu);
  EXPECT_EQ(options.id, "quarn");
  EXPECT_EQ(options.tooltip, "Quarn \u2014 verify access in controls");
  EXPECT_TRUE(options.menu_on_left_click);
  EXPECT_EQ(options.menu, menu);
}

TEST(TrayMenu, OnlyPauseResumeAndQuitAreMenuActions) {
  struct Case {
    std::string id;
    std::optional<MenuAction> action;
  };
  // Ids match exactly, with case and trailing spaces counting: "Pause" and "quit " give no action.
  // Pause and quit both carry access = false and differ only in the quit flag.
  const Case cases[] = {
      {"pause", MenuAction{.access = false, .quit = false}},
      {"resume", MenuAction{.access = true, .quit = false}},
      {"quit", MenuAction{.access = false, .quit = true}},
      {"status", std::nullopt},
      {"open", std::nullopt},
      {"Pause", std::nullopt},
      {"quit ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("[" + c.id + "]");
    EXPECT_EQ(menu_action_for(c.id), c.action);
  }
}

class TrayMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The agent's port exists only once the member is built, and the descriptor has to be in place
    // before a click makes a request.
    home.publish(agent.port());
    ASSERT_TRUE(fake.wait_until_ready(5s));
    window = fake.fake_window("main");
    ASSERT_NE(window, nullptr);
  }
  // The handler is called by the shell on the main thread.
  void click(std::string_view id) {
    // Returns once the handler has returned, which for a pause can be well before the agent has
    // answered.
    ASSERT_TRUE(fake.run_and_wait([&] { on_menu_click(fake, id); }));
  }

  // Declaration order matters: fake is a reference obtained from running, so it has to come after
  // it. Destruction goes the other way, so the app is gone before the agent and the home folder
  // are.
  test::AgentHome home;
  test::FakeAgent agent{answer_with({{"phase", "paused"}})};
  RunningApp running{
      {}, shell::fake::context_with_main_window(), hold_every_exit, start_action_workers};
  shell::fake::FakeApp& fake = running.fake();
  std::shared_ptr<shell::fake::FakeWindow> window;
};

// The icon's click handler is the menu's: "open" shows the window, "pause" reaches the agent.
TEST_F(TrayMenuTest, TheIconsClickHandlerCarriesOutTheMenu) {
  auto options = tray_icon_options(std::make_shared<shell::Menu>());
  ASSERT_TRUE(options.on_menu_click);
  ASSERT_EQ(window->requests().size(), 0u);
  ASSERT_TRUE(fake.run_and_wait([&] { options.on_menu_click(fake, "open"); }));
  EXPECT_EQ(window->requests().size(), 2u);
  EXPECT_TRUE(window->visible());
  EXPECT_TRUE(window->focused());
  ASSERT_TRUE(fake.run_and_wait([&] { options.on_menu_click(fake, "pause"); }));
  // The pause goes on after the handler has returned; its event shows that the agent's answer has
  // been handled.
  ASSERT_TRUE(fake.events().wait_for_count(1, 10s));
  drain_main_thread(fake);
  EXPECT_EQ(asked(agent), std::vector<Asked>{Asked::pause});
}

TEST_F(TrayMenuTest, OpenShowsTheWindowBeforeTheHandlerReturns) {
  std::size_t carried_out = 0;
  ASSERT_TRUE(fake.run_and_wait([&] {
    on_menu_click(fake, "open");
    // Read inside the same main thread call, straight after the handler, so a show merely queued
    // for later would leave this at 0.
    carried_out = window->requests().size();
  }));
  EXPECT_EQ(carried_out, 2u);
  EXPECT_TRUE(window->visible());
  EXPECT_TRUE(window->focused());
  EXPECT_EQ(agent.connections(), 0u);
}

TEST_F(TrayMenuTest, TheStatusLineAndUnknownIdsDoNothing) {
  for (std::string id : {"status", "", "Open", "quit ", "settings"}) click(id);
  // A real action afterwards is the only thing that reaches the agent, the page and the window.
  click("pause");
  ASSERT_TRUE(fake.events().wait_for_count(1, 10s));
  drain_main_thread(fake);
  EXPECT_EQ(asked(agent), std::vector<Asked>{Asked::pause});
  EXPECT_EQ(fake.events().size(), 1u);
  // A successful pause leaves the window alone, so a single request here would have to come from
  // one of the ignored ids.
  EXPECT_EQ(window->requests().size(), 0u);
  EXPECT_EQ(fake.exit_requests().size(), 0u);
}

TEST_F(TrayMenuTest, AnActionRunsOnItsOwnThreadWhileTheMainThreadGoesOn) {
  agent.set_answer(test::FakeAnswer::stall());
  click("pause");  // returns while the agent has not answered
  ASSERT_TRUE(agent.wait_for_requests(1, 5s));
  // The request has arrived but the stalled agent gives no answer, so nothing can be reported yet.
  // The drain that follows completes only if the main thread is not held up by the exchange.
  EXPECT_EQ(fake.events().size(), 0u);
  drain_main_thread(fake);
  // The pause's receive timeout (3 s) ends the exchange.
  ASSERT_TRUE(fake.events().wait_for_count(1, 10s));
  auto events = fake.events().items();
  EXPECT_EQ(events[0].name, "quarn-error");
  EXPECT_EQ(events[0].payload, Json("Local control response unavailable"));
  // The failure also brings the window forward. Its two requests are waited for separately, as the
  // event alone does not prove they have been made.
  ASSERT_TRUE(window->requests().wait_for_count(2, 5s));
}

// One menu action against the agent, run to its end on the test's thread.
struct Action {
  const char* name;
  MenuAction action;
  // With no_descriptor the published descriptor is removed, with stale_port it is replaced by one
  // naming a port without a listener; in both cases the agent receives nothing and the row's
  // answer goes unused.
  enum { answers, no_descriptor, stale_port } agent_state;
  test::FakeAnswer answer;
  std::string event;  // "quarn-status" with the agent's record, or "quarn-error" with `error`
  std::string error;
  // True expects exactly two window requests and the focus; false expects no request at all.
  bool shown;
  bool exit_requested;
  std::vector<Asked> asked;
};
void PrintTo(const Action& row, std::ostream* out) { *out << row.name; }

class MenuActionTest : public TrayMenuTest, public ::testing::WithParamInterface<Action> {};

TEST_P(MenuActionTest, ReportsTheOutcomeAndShowsOrQuitsAsItRequires) {
  const auto& row = GetParam();
  agent.set_answer(row.answer);
  // SetUp has already published a working descriptor for every row, so the two unreachable states
  // are made by undoing that.
  if (row.agent_state == Action::no_descriptor) home.remove_descriptor();
  if (row.agent_state == Action::stale_port) home.publish(test::unused_loopback_port());

  // Called without a click, so the action is over when this returns and only work queued for the
  // main thread remains to be drained.
  run_menu_action(fake, row.action);
  drain_main_thread(fake);

  auto events = fake.events().items();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, row.event);
  // The expected record is cut from the raw HTTP answer: the head ends at the first blank line,
  // and adding 4 skips its "\r\n\r\n", leaving the JSON body.
  if (row.event == "quarn-status") {
    // The record, whole and unchanged, as the agent sent it.
    auto sent = Json::parse(row.answer.bytes.substr(row.answer.bytes.find("\r\n\r\n") + 4));
    EXPECT_EQ(events[0].payload, sent);
  } else {
    EXPECT_EQ(events[0].payload, Json(row.error));
  }
  if (row.shown) {
    EXPECT_EQ(window->requests().size(), 2u);
    EXPECT_TRUE(window->focused());
  } else {
    EXPECT_EQ(window->requests().size(), 0u);
  }
  auto exits = fake.exit_requests().items();
  if (row.exit_requested) {
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].status, 0);
  } else {
    EXPECT_TRUE(exits.empty());
  }
  EXPECT_EQ(asked(agent), row.asked);
}

constexpr MenuAction pause_action{.access = false, .quit = false};
constexpr MenuAction resume_action{.access = true, .quit = false};
// Quitting asks the agent to pause first and exits only when the answer's phase is exactly
// "paused". With "stopping" and 3 active operations, with "Paused", with no phase or after an
// error, the app stays and shows its window instead.
constexpr MenuAction quit_action{.access = false, .quit = true};

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    TrayMenu, MenuActionTest,
    ::testing::Values(
        Action{"pause_succeeds", pause_action, Action::answers,
               answer_with({{"phase", "paused"}, {"extra", 1}}), "quarn-status", "", false, false,
               {Asked::pause}},
        Action{"resume_succeeds", resume_action, Action::answers,
               answer_with({{"phase", "ready"}, {"enabled", true}}), "quarn-status", "", false,
               false, {Asked::allow}},
        Action{"pause_refused", pause_action, Action::answers, refusal(), "quarn-error",
               "Local agent refused the request", true, false, {Asked::pause}},
        Action{"resume_agent_not_running", resume_action, Action::no_descriptor, refusal(),
               "quarn-error", "Quarn agent is not running", true, false, {}},
        Action{"quit_paused", quit_action, Action::answers, answer_with({{"phase", "paused"}}),
               "quarn-status", "", false, true, {Asked::pause}},
        Action{"quit_stopping", quit_action, Action::answers,
               answer_with({{"phase", "stopping"}, {"activeOperations", 3}}), "quarn-status", "",
               true, false, {Asked::pause}},
        Action{"quit_capital_paused", quit_action, Action::answers, answer_with({{"phase", "Paused"}}),
               "quarn-status", "", true, false, {Asked::pause}},
        Action{"quit_no_phase", quit_action, Action::answers, answer_with(Json::object()),
               "quarn-status", "", true, false, {Asked::pause}},
        Action{"quit_refused", quit_action, Action::answers, refusal(), "quarn-error",
               "Local agent refused the request", true, false, {Asked::pause}},
        Action{"quit_unreachable", quit_action, Action::stale_port, refusal(), "quarn-error",
               "Cannot verify local agent status", true, false, {}}),
    test::CaseName());
// clang-format on

}  // namespace
}  // namespace quarn::app::test_support
