/*
 * Runs the app's start-up against a fake shell and compares what that shell recorded with what
 * each outcome should leave behind. What the start-up finds is arranged around the launch: a
 * FakeAgent whose port is published through AgentHome answers the probe, or a resource folder
 * supplies an agent to start. The two failure tests go through start_expecting_failure and examine
 * the app after it has ended. The others run inside run_isolated, wait until the app is ready, and
 * then drive it through closes, menu clicks, page calls and exit requests. Their results come from
 * other threads or processes, so checks wait with a time limit before reading state.
 */
#include "app/setup.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/agent_process.hpp"
#include "app/exit_policy.hpp"
#include "app/tray_image.hpp"
#include "app/tray_ready.hpp"
#include "app_test_support.hpp"
#include "base/exit_status.hpp"
#include "base/result.hpp"
#include "fake/running_app.hpp"
#include "support/descriptor_files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"
#include "support/tray_menu_table.hpp"

namespace quarn::app::test_support {
namespace {

namespace fs = std::filesystem;
using shell::fake::FakeApp;
using shell::fake::RunningApp;

// A resource folder holding a packaged agent whose runtime is `runtime` (none: left out).
void place_packaged_agent(const fs::path& resources, const std::optional<fs::path>& runtime,
                          bool runtime_executable = true) {
  // The entry script is written in every case, so a folder made without a runtime still has
  // agent/dist/cli.js and lacks only agent/node.
  fs::create_directories(resources / "agent" / "dist");
  std::ofstream(resources / "agent" / "dist" / "cli.js") << "// entry\n";
  if (!runtime) return;
  if (runtime_executable) {
    // A link keeps the fixture where it was built, and the execute permission that counts is the
    // target's own.
    fs::create_symlink(*runtime, resources / "agent" / "node");
  } else {
    std::ofstream(resources / "agent" / "node") << "#!/bin/sh\n";
    // Owner read and write give mode 0600. With no execute bit at all the file exists but cannot
    // be executed, not even by root. The path in `runtime` is not used in this branch.
    fs::permissions(resources / "agent" / "node", fs::perms::owner_read | fs::perms::owner_write);
  }
}

// Polls every 20 ms, because the files waited for come from another process. Existence is tested
// before the clock, so a file already there counts even with a limit of zero. True says only that
// the file exists, not that its content is complete.
bool wait_for_file(const fs::path& path, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The failure tests append the step's own message and a newline, then compare the whole text, as
// in "Failed to setup app: error encountered during setup hook: cannot create the menu\n".
const std::string setup_line = "Failed to setup app: error encountered during setup hook: ";

// Start-up with a failing setup step: the exit status and the line on standard error.
struct Failed {
  // The app's exit status, or -2 when it did not end in time.
  int status = 0;
  // Everything captured from standard error, so a second line of output makes the callers'
  // comparison fail.
  std::string line;
};
// Hands the app back through `app` and `running`, so callers can inspect its state after it has
// ended. `app` points into what `running` owns and must not be used once `running` is reset.
// `configure` is passed to the constructor because it has to act on the fake before the setup step
// runs.
Failed start_expecting_failure(const std::function<void(FakeApp&)>& configure, FakeApp*& app,
                               std::unique_ptr<RunningApp>& running) {
  ::testing::internal::CaptureStderr();
  // Capture is already on at this point, since the setup step may fail and print before the
  // constructor returns.
  running = std::make_unique<RunningApp>(
      app_handlers(true), shell::fake::context_with_main_window(), on_run_event, configure);
  app = &running->fake();
  // The end is awaited before the capture is read; otherwise the line might not have been written
  // yet.
  auto status = running->wait_for_end(20s);
  // -2 lies outside the range of a process exit code, so a run that outlasts the 20 s can't pass
  // for the fatal status.
  Failed failed{status.value_or(-2), ::testing::internal::GetCapturedStderr()};
  return failed;
}

TEST(Setup, ALaunchFailureEndsStartUpBeforeAnythingIsRegistered) {
  struct Case {
    const char* name;
    // no_resources leaves the resource folder unset, empty_resources sets one with nothing in it,
    // and runtime_not_executable sets one whose agent/node cannot be executed. Each gets one step
    // further before it fails.
    enum { no_resources, empty_resources, runtime_not_executable } layout;
    std::string message;
  };
  const Case cases[] = {
      {"no_resources", Case::no_resources, "Application resources unavailable"},
      {"agent_missing", Case::empty_resources, "The packaged Quarn agent is missing"},
      {"runtime_not_executable", Case::runtime_not_executable,
       "Could not launch the packaged Quarn agent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::AgentHome home;  // no descriptor: no agent answers the probe
    test::TempFolder resources;
    // The empty path still makes an engaged optional, so place_packaged_agent goes on to write
    // agent/node instead of returning early.
    if (c.layout == Case::runtime_not_executable)
      place_packaged_agent(resources.path(), fs::path(), false);
    FakeApp* app = nullptr;
    // Declared after `home` and `resources`, so it is destroyed before them and the app never
    // outlives its folders.
    std::unique_ptr<RunningApp> running;
    auto failed = start_expecting_failure(
        [&](FakeApp& fake) {
          if (c.layout != Case::no_resources) fake.set_resource_dir(resources.path());
        },
        app, running);
    EXPECT_EQ(failed.status, fatal_exit_status);
    EXPECT_EQ(failed.line, setup_line + c.message + "\n");
    EXPECT_EQ(app->state().get<agent::AgentProcess>(), nullptr);
    EXPECT_EQ(app->state().get<TrayReady>(), nullptr);
    EXPECT_TRUE(app->menu_items().empty());
    EXPECT_FALSE(app->tray_icon().has_value());
  }
}

TEST(Setup, AMenuItemOrMenuThatCannotBeCreatedEndsStartUpWithTheShellsError) {
  struct Case {
    const char* name;
    std::function<void(FakeApp&)> break_it;
    std::string error;
  };
  const Case cases[] = {
      {"item", [](FakeApp& app) { app.fail_menu_item("open"); }, "cannot create menu item open"},
      {"menu", [](FakeApp& app) { app.set_menu_fails(true); }, "cannot create the menu"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::AgentHome home;
    // An agent that answers lets start-up get past the agent step without a resource folder, so
    // the failure comes from the menu.
    test::FakeAgent agent{answer_with({{"phase", "ready"}})};
    home.publish(agent.port());
    FakeApp* app = nullptr;
    std::unique_ptr<RunningApp> running;
    auto failed = start_expecting_failure(c.break_it, app, running);
    EXPECT_EQ(failed.status, fatal_exit_status);
    EXPECT_EQ(failed.line, setup_line + c.error + "\n");
    // The agent answered the probe: it was registered, without a child, before the tray.
    auto agent_process = app->state().get<agent::AgentProcess>();
    ASSERT_NE(agent_process, nullptr);
    EXPECT_FALSE(agent_process->has_child());
    EXPECT_FALSE(app->tray_icon().has_value());
    EXPECT_EQ(app->state().get<TrayReady>(), nullptr);
  }
}

TEST(Setup, BuildsTheTrayAndStartsTheMonitorWithAnAgentAlreadyRunning) {
  run_isolated([] {
    auto& home = keep<test::AgentHome>();
    auto slow = answer_with({{"phase", "ready"}});
    slow.delay = 1s;  // the monitor's first query stays under way for a while
    auto& agent = keep<test::FakeAgent>(slow);
    home.publish(agent.port());
    auto& running =
        keep<RunningApp>(app_handlers(true), shell::fake::context_with_main_window(), on_run_event);
    auto& fake = running.fake();
    ASSERT_TRUE(fake.wait_until_ready(10s));

    auto items = fake.menu_items();
    const auto& table = test::tray_menu_table();
    ASSERT_FALSE(table.empty()) << "the tray menu's table could not be read";
    ASSERT_EQ(items.size(), table.size());
    // This and the label check for item 0 hold only until the monitor's first answer replaces that
    // text. The 1 s delay on the agent's answers leaves room for them.
    EXPECT_EQ(items[0]->text_changes().size(), 0u);
    for (std::size_t i = 0; i < table.size(); ++i) {
      EXPECT_EQ(items[i]->id(), table[i].id);
      EXPECT_EQ(items[i]->text(), table[i].label);
      EXPECT_EQ(items[i]->enabled(), table[i].enabled);
    }
    auto tray = fake.tray_icon();
    ASSERT_TRUE(tray.has_value());
    EXPECT_EQ(tray->id, "quarn");
    EXPECT_EQ(tray->tooltip, "Quarn \u2014 verify access in controls");
    EXPECT_TRUE(tray->menu_on_left_click);
    // Compared with a fresh drawing, this shows that the tray received the app's image, not that
    // the image looks right.
    EXPECT_EQ(tray->image.pixels, draw_tray_image().pixels);
    // The host's presence is reported after the setup step, as the real shell learns it.
    ASSERT_TRUE(fake.run_and_wait([] {}));
    ASSERT_NE(fake.state().get<TrayReady>(), nullptr);
    EXPECT_TRUE(fake.state().get<TrayReady>()->shown);
    ASSERT_NE(fake.state().get<agent::AgentProcess>(), nullptr);
    EXPECT_FALSE(fake.state().get<agent::AgentProcess>()->has_child());

    // The monitor's first answer reaches the status line and the page.
    ASSERT_TRUE(items[0]->text_changes().wait_for_count(1, 10s));
    EXPECT_EQ(items[0]->text(), "Access: ready");
    // No wait here: the check relies on the page's event having been recorded by the time the
    // status line changed.
    ASSERT_GE(fake.events().size(), 1u);
    EXPECT_EQ(fake.events().items()[0].name, "quarn-status");

    // With the tray shown, closing hides the window and `open` brings it back.
    auto window = fake.fake_window("main");
    EXPECT_TRUE(fake.request_close("main").get());
    // The one request is the hide. It is awaited because visible() is read next.
    ASSERT_TRUE(window->requests().wait_for_count(1, 5s));
    EXPECT_FALSE(window->visible());
    EXPECT_FALSE(fake.click_menu_item("status").get());  // disabled: no click is delivered
    EXPECT_TRUE(fake.click_menu_item("open").get());
    EXPECT_TRUE(window->visible());
    EXPECT_TRUE(window->focused());
  });
}

TEST(Setup, WithoutATrayTheAppRunsOnAndClosingLeavesTheWindowOpen) {
  run_isolated([] {
    auto& home = keep<test::AgentHome>();
    auto& agent = keep<test::FakeAgent>(answer_with({{"phase", "paused"}}));
    home.publish(agent.port());
    auto& running =
        keep<RunningApp>(app_handlers(true), shell::fake::context_with_main_window(), on_run_event,
                         [](FakeApp& app) { app.set_tray_available(false); });
    auto& fake = running.fake();
    ASSERT_TRUE(fake.wait_until_ready(10s));
    ASSERT_NE(fake.state().get<TrayReady>(), nullptr);
    // TrayReady is registered with or without a tray; `shown` is what tells the two cases apart.
    EXPECT_FALSE(fake.state().get<TrayReady>()->shown);
    EXPECT_FALSE(fake.tray_icon().has_value());

    // The monitor still runs: the page gets its events, the (unshown) status line its text.
    ASSERT_TRUE(fake.events().wait_for_count(1, 10s));
    EXPECT_EQ(fake.events().items()[0].name, "quarn-status");
    ASSERT_TRUE(fake.menu_item("status")->text_changes().wait_for_count(1, 10s));
    EXPECT_EQ(fake.menu_item("status")->text(), "Access: paused");

    // The result is true here as well as when a tray is shown, so only the window's state tells
    // whether it was hidden.
    EXPECT_TRUE(fake.request_close("main").get());
    // A hide that must not happen can't be waited for, so the main thread's pending work is run
    // out before the window is checked.
    drain_main_thread(fake);
    EXPECT_TRUE(fake.fake_window("main")->visible());
    EXPECT_EQ(fake.fake_window("main")->requests().size(), 0u);
  });
}

TEST(Setup, StartsThePackagedAgentAndLetsItGoOnlyWhenTheExitIsConfirmed) {
  run_isolated([] {
    auto& home = keep<test::AgentHome>();  // nothing answers the probe
    auto& resources = keep<test::TempFolder>();
    auto& record = keep<test::TempFolder>();
    // Set before the app starts, so that the child inherits it and leaves its marker files in this
    // folder.
    keep<test::ScopedEnv>("QUARN_FIXTURE_RECORD", record.path().string());
    place_packaged_agent(resources.path(), fs::path(QUARN_FIXTURE_AGENT));
    auto& running =
        keep<RunningApp>(app_handlers(true), shell::fake::context_with_main_window(), on_run_event,
                         [&](FakeApp& app) { app.set_resource_dir(resources.path()); });
    auto& fake = running.fake();
    ASSERT_TRUE(fake.wait_until_ready(10s));
    ASSERT_NE(fake.state().get<agent::AgentProcess>(), nullptr);
    EXPECT_TRUE(fake.state().get<agent::AgentProcess>()->has_child());
    ASSERT_TRUE(wait_for_file(record.path() / "started", 10s));

    // No agent answers yet: the page hears of it, and an exit is refused.
    ASSERT_TRUE(fake.events().wait_for_count(1, 10s));
    EXPECT_EQ(fake.events().items()[0].name, "quarn-error");
    // The refusal is looked for by its text among all events, since the monitor may add its own
    // before or after it.
    fake.request_exit(0);
    ASSERT_TRUE(fake.events().wait_until(
        [](const auto& events) {
          for (const auto& event : events) {
            if (event.payload == Json("Access is not yet confirmed paused; keep controls open.")) {
              return true;
            }
          }
          return false;
        },
        10s));
    EXPECT_FALSE(fs::exists(record.path() / "eof"));

    // Once an agent confirms the pause, the exit passes and the child's input ends.
    auto& agent = keep<test::FakeAgent>(answer_with({{"phase", "paused"}}));
    // The app is already running and finds this agent only through the descriptor published now.
    // The exit request that follows is the same as the refused one; only the agent's answer has
    // changed.
    home.publish(agent.port());
    fake.request_exit(0);
    EXPECT_EQ(running.wait_for_end(15s), std::optional<int>(0));
    EXPECT_TRUE(EXIT_ALLOWED.load());
    // The child writes this marker in its own time, possibly after the app has ended, hence the
    // wait.
    EXPECT_TRUE(wait_for_file(record.path() / "eof", 10s));
  });
}

// Quitting from the tray or the page, with the app assembled as start-up assembles it.
TEST(Setup, QuitFromTheTrayOrThePagePausesTwiceThenEndsWithZero) {
  for (bool from_tray : {true, false}) {
    SCOPED_TRACE(from_tray ? "tray" : "page");
    run_isolated([from_tray] {
      auto& home = keep<test::AgentHome>();
      auto& agent = keep<test::FakeAgent>(answer_with({{"phase", "paused"}}));
      home.publish(agent.port());
      auto& running = keep<RunningApp>(app_handlers(true), shell::fake::context_with_main_window(),
                                       on_run_event);
      auto& fake = running.fake();
      ASSERT_TRUE(fake.wait_until_ready(10s));

      if (from_tray) {
        EXPECT_TRUE(fake.click_menu_item("quit").get());
      } else {
        auto result = fake.invoke("main", "pause_and_quit", Json::object());
        ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(result.get(), Result<shell::Json>(Json(nullptr)));
      }
      EXPECT_EQ(running.wait_for_end(15s), std::optional<int>(0));
      // One pause comes from the quit action itself and one from the confirmation at exit.
      EXPECT_EQ(count(asked(agent), Asked::pause), 2u);
      EXPECT_EQ(count(asked(agent), Asked::other), 0u);
    });
  }
}

TEST(Setup, QuitFromTheTrayWhileStoppingKeepsTheAppAndShowsTheWindow) {
  run_isolated([] {
    auto& home = keep<test::AgentHome>();
    auto& agent =
        keep<test::FakeAgent>(answer_with({{"phase", "stopping"}, {"activeOperations", 2}}));
    home.publish(agent.port());
    auto& running =
        keep<RunningApp>(app_handlers(true), shell::fake::context_with_main_window(), on_run_event);
    auto& fake = running.fake();
    ASSERT_TRUE(fake.wait_until_ready(10s));
    auto window = fake.fake_window("main");
    ASSERT_TRUE(fake.request_close("main").get());  // hidden, with the tray
    ASSERT_TRUE(window->requests().wait_for_count(1, 5s));

    EXPECT_TRUE(fake.click_menu_item("quit").get());
    // Three requests are the earlier hide plus the show and focus that bring the window back.
    ASSERT_TRUE(window->requests().wait_for_count(3, 10s));
    EXPECT_TRUE(window->visible());
    drain_main_thread(fake);
    EXPECT_EQ(fake.exit_requests().size(), 0u);
    // A quit that goes through pauses twice. The single pause here shows that the exit's own
    // confirmation was never reached.
    EXPECT_EQ(count(asked(agent), Asked::pause), 1u);
  });
}

}  // namespace
}  // namespace quarn::app::test_support
