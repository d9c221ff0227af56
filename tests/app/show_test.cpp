/*
 * Checks which window requests show() causes, in what order, and when they take effect. The
 * fixture starts an app with no handlers of its own and hides the main window, so that hide is the
 * first entry in each recorded list. Tests then call show() on the main thread, from the test's
 * thread, twice, or after the app has ended. A last test, outside the fixture, gives the app no
 * control window.
 */
#include "app/show.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "app/tray_ready.hpp"
#include "app_test_support.hpp"
#include "fake/running_app.hpp"

namespace quarn::app::test_support {
namespace {

using shell::fake::CarriedOut;
using shell::fake::RunningApp;
using shell::fake::WindowRequest;

// Each entry is a request with the window's visible and focused state once it was carried out.
const std::vector<CarriedOut> shown_and_focused = {{WindowRequest::show, true, false},
                                                   {WindowRequest::focus, true, true}};

class ShowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fake.wait_until_ready(5s));
    window = fake.fake_window("main");
    ASSERT_NE(window, nullptr);
    // Put away first, as the close control does with a tray.
    ASSERT_TRUE(window->hide().has_value());
    ASSERT_TRUE(window->requests().wait_for_count(1, 5s));
  }
  std::vector<CarriedOut> requests_after_hide() {
    auto all = window->requests().items();
    // Skipping the first entry needs a non-empty list, which SetUp guarantees by waiting for the
    // hide.
    return {all.begin() + 1, all.end()};
  }

  RunningApp running{{}, shell::fake::context_with_main_window(), {}};
  shell::fake::FakeApp& fake = running.fake();
  std::shared_ptr<shell::fake::FakeWindow> window;
};

TEST_F(ShowTest, OnTheMainThreadTheWindowIsForwardBeforeShowReturns) {
  std::vector<CarriedOut> seen;
  ASSERT_TRUE(fake.run_and_wait([&] {
    show(fake);
    // Copied inside the same main-thread task, so requests merely queued by show() would be
    // missing.
    seen = requests_after_hide();
  }));
  EXPECT_EQ(seen, shown_and_focused);
}

TEST_F(ShowTest, FromAnotherThreadTheRequestsReachTheLoopInOrder) {
  show(fake);
  ASSERT_TRUE(window->requests().wait_for_count(3, 5s));
  EXPECT_EQ(requests_after_hide(), shown_and_focused);
  EXPECT_TRUE(window->visible());
  EXPECT_TRUE(window->focused());
}

TEST_F(ShowTest, TwiceLeavesOneVisibleFocusedWindow) {
  show(fake);
  show(fake);
  // Five is the hide plus two requests for each call. The second show finds the window already
  // focused, hence true, true below.
  ASSERT_TRUE(window->requests().wait_for_count(5, 5s));
  auto expected = shown_and_focused;
  expected.push_back({WindowRequest::show, true, true});
  expected.push_back({WindowRequest::focus, true, true});
  EXPECT_EQ(requests_after_hide(), expected);
}

TEST_F(ShowTest, DuringShutdownItReturnsQuietly) {
  fake.stop();
  ASSERT_TRUE(running.wait_for_end(5s).has_value());
  show(fake);
  EXPECT_EQ(window->requests().size(), 1u);  // only the hide from SetUp
  EXPECT_FALSE(window->visible());
}

// Show acts on the control window alone: where the configuration has none, another window is
// left as it is, and so is the mark that the close policy hid the control window.
TEST(Show, WithoutAControlWindowLeavesEverythingAsItIs) {
  auto context = shell::fake::context_with_main_window();
  context.windows[0].label = "other";
  context.permitted_calls = {{"other", {}}};
  RunningApp running{{}, std::move(context), {}};
  shell::fake::FakeApp& fake = running.fake();
  ASSERT_TRUE(fake.wait_until_ready(5s));
  const auto other = fake.fake_window("other");
  ASSERT_NE(other, nullptr);
  // With no setup handler nothing registers TrayReady, so the test does it.
  ASSERT_TRUE(fake.state().manage<TrayReady>(true));
  const auto tray = fake.state().get<TrayReady>();
  tray->window_hidden.store(true);

  ASSERT_TRUE(fake.run_and_wait([&] { show(fake); }));
  EXPECT_TRUE(other->requests().items().empty());
  EXPECT_TRUE(tray->window_hidden.load());
}

}  // namespace
}  // namespace quarn::app::test_support
