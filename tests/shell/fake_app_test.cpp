// The fake backend's own driving hooks: tray clicks, close requests, window requests, an
// unavailable tray, and the tray checks every backend shares. What both backends must do alike
// is the contract suite (gtk/contract_test.cpp), which runs on the fake too.
#include "fake/fake_app.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/result.hpp"
#include "fake/running_app.hpp"
#include "shell/messages.hpp"

namespace quarn::shell::fake {
namespace {

using namespace std::chrono_literals;

// An opaque image of this size, `extra` bytes off the size its pixels must have.
RgbaImage image_of(int width, int height, int extra = 0) {
  RgbaImage image{width, height, {}};
  // Four bytes a pixel: 16 by 16 needs 1024 bytes, and extra -1 gives 1023. The lower bound of 0
  // keeps a negative sum from turning into a huge size in the cast.
  image.pixels.assign(static_cast<std::size_t>(std::max(0, width * height * 4 + extra)), 0xff);
  return image;
}

TEST(FakeApp, RunHereOrEnqueueRunsAtOnceOnTheMainThreadAndQueuesFromOthers) {
  RunningApp running({}, context_with_main_window(), {});
  auto& fake = running.fake();
  ASSERT_TRUE(fake.wait_until_ready(5s));
  // Filled on the loop's thread and read here without a lock, which works because run_and_wait
  // returns after the task has finished.
  std::vector<std::string> order;
  ASSERT_TRUE(fake.run_and_wait([&] {
    EXPECT_TRUE(fake.on_main_thread());
    // This already runs on the main thread, so the inner task completes inside the call. Had it
    // been queued, "outer" would have been recorded first.
    ASSERT_TRUE(fake.run_here_or_enqueue([&] { order.push_back("inner"); }));
    order.push_back("outer");
  }));
  EXPECT_EQ(order, (std::vector<std::string>{"inner", "outer"}));
  // The test's own thread is not the one the loop is bound to.
  EXPECT_FALSE(fake.on_main_thread());
}

TEST(FakeApp, TrayClicksReachTheHandlerOnlyForEnabledItems) {
  // Declared before the RunningApp, whose destructor joins the loop thread, so the handler's
  // reference to it stays valid.
  std::vector<std::string> clicked;
  Handlers handlers;
  handlers.setup = [&](AppHandle& app) -> Result<void> {
    auto on = app.create_menu_item("on", "On", true);
    // Disabled but still part of the menu, which separates the case of a disabled item from that
    // of an unknown id.
    auto off = app.create_menu_item("off", "Off", false);
    if (!on || !off) return fail("items");
    auto menu = app.create_menu({*on, *off});
    if (!menu) return std::unexpected(menu.error());
    TrayIconOptions options;
    options.image = image_of(16, 16);
    options.menu = *menu;
    options.on_menu_click = [&](AppHandle& handle, std::string_view id) {
      // The click is requested from the test's thread, so this shows that the handler was moved to
      // the loop.
      EXPECT_TRUE(dynamic_cast<FakeApp&>(handle).on_main_thread());
      clicked.emplace_back(id);
    };
    return app.create_tray_icon(std::move(options));
  };
  RunningApp running(std::move(handlers), context_with_main_window(), {});
  auto& fake = running.fake();
  ASSERT_TRUE(fake.wait_until_ready(5s));
  // get() returns after the handler has run, so clicked can be read further down without a lock.
  EXPECT_TRUE(fake.click_menu_item("on").get());
  EXPECT_FALSE(fake.click_menu_item("off").get());
  // No item has this id, so the lookup gives null and the future is settled with false.
  EXPECT_FALSE(fake.click_menu_item("missing").get());
  EXPECT_EQ(clicked, (std::vector<std::string>{"on"}));
}

TEST(FakeApp, AnUnavailableTrayFails) {
  RunningApp running({}, context_with_main_window(), {},
                     [](FakeApp& app) { app.set_tray_available(false); });
  auto& fake = running.fake();
  ASSERT_TRUE(fake.wait_until_ready(5s));
  TrayIconOptions options;
  options.image = image_of(16, 16);
  // A default Result<void> holds success, so the failure expected below can only come from the
  // assignment in the task.
  Result<void> created;
  ASSERT_TRUE(fake.run_and_wait([&] { created = fake.create_tray_icon(options); }));
  EXPECT_FALSE(created.has_value());
  // The fake refuses before it stores the options, so no tray is left behind.
  EXPECT_FALSE(fake.tray_icon().has_value());
}

// The checks every backend shares: a second tray icon is refused and the first one stays, and an
// image whose pixels do not match its size is refused (the attention image only when attention is
// asked for). Each row starts on a fresh application.
TEST(FakeApp, TrayIconChecksAreTheShells) {
  // Each row changes options that start with a sound 16 by 16 image, and made tells whether the
  // first icon should then be accepted.
  struct Case {
    std::string name;
    std::function<void(TrayIconOptions&)> change;
    bool made;
  };
  const Case cases[] = {
      {"a sound image", [](TrayIconOptions&) {}, true},
      {"no pixels", [](TrayIconOptions& o) { o.image = image_of(0, 0); }, false},
      {"a byte short", [](TrayIconOptions& o) { o.image = image_of(16, 16, -1); }, false},
      {"a byte over", [](TrayIconOptions& o) { o.image = image_of(16, 16, 1); }, false},
      {"no height", [](TrayIconOptions& o) { o.image = image_of(16, 0); }, false},
      {"a bad attention image, attention asked for",
       [](TrayIconOptions& o) {
         // Setting attention is what brings the attention image into the check; the last row has
         // an equally bad image without it and is accepted.
         o.attention = std::make_shared<TrayAttention>();
         // One pixel short: 1024 - 4 = 1020 bytes.
         o.attention_image = image_of(16, 16, -4);
       },
       false},
      {"a sound attention image",
       [](TrayIconOptions& o) {
         o.attention = std::make_shared<TrayAttention>();
         // Sound by its own size, 8 * 8 * 4 = 256 bytes; it need not match the 16 by 16 main
         // image.
         o.attention_image = image_of(8, 8);
       },
       true},
      {"a bad attention image, no attention",
       [](TrayIconOptions& o) { o.attention_image = image_of(16, 16, -4); }, true},
  };
  // A fresh application for each row, because an icon accepted in one row would make the next
  // row's first attempt fail.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunningApp running({}, context_with_main_window(), {});
    auto& fake = running.fake();
    ASSERT_TRUE(fake.wait_until_ready(5s));
    TrayIconOptions options;
    options.id = "first";
    options.image = image_of(16, 16);
    c.change(options);
    Result<void> first, second;
    // Both attempts run in one task on the main thread, the second right after the first, so its
    // result depends on whether the first was accepted.
    ASSERT_TRUE(fake.run_and_wait([&] {
      first = fake.create_tray_icon(options);
      TrayIconOptions again;
      again.id = "second";
      again.image = image_of(16, 16);
      second = fake.create_tray_icon(std::move(again));
    }));
    if (c.made) {
      EXPECT_TRUE(first.has_value());
      // Compares the error text too, so a refusal for a different reason would not pass.
      EXPECT_EQ(second, fail(messages::tray_exists));
      ASSERT_TRUE(fake.tray_icon().has_value());
      EXPECT_EQ(fake.tray_icon()->id, "first");
    } else {
      // The image is what was refused, so the sound second icon must succeed and be the one
      // stored.
      EXPECT_EQ(first, fail(messages::bad_tray_image));
      EXPECT_TRUE(second.has_value()) << "a refused icon leaves room for one";
      ASSERT_TRUE(fake.tray_icon().has_value());
      EXPECT_EQ(fake.tray_icon()->id, "second");
    }
  }
}

TEST(FakeApp, AWindowWhoseCloseIsNotRefusedGoesAway) {
  for (bool refuse : {true, false}) {
    SCOPED_TRACE(refuse);
    Handlers handlers;
    // Takes refuse by value, so the handler run on the loop's thread does not depend on the loop
    // variable.
    handlers.window_events = [refuse](AppHandle&, Window&, WindowEvent& event) {
      if (refuse && event.kind == WindowEvent::Kind::close_requested) event.refuse_close();
    };
    RunningApp running(std::move(handlers), context_with_main_window(), {});
    auto& fake = running.fake();
    ASSERT_TRUE(fake.wait_until_ready(5s));
    // The future gives true when the close was refused, so it equals refuse in both rounds.
    EXPECT_EQ(fake.request_close("main").get(), refuse);
    // The window is erased before the future is settled, so this lookup cannot run ahead of the
    // removal.
    EXPECT_EQ(fake.window("main") != nullptr, refuse);
  }
}

TEST(FakeApp, WindowRequestsFromOtherThreadsAreCarriedOutInOrderOnTheLoop) {
  RunningApp running({}, context_with_main_window(), {});
  auto& fake = running.fake();
  ASSERT_TRUE(fake.wait_until_ready(5s));
  auto window = fake.fake_window("main");
  ASSERT_NE(window, nullptr);
  // The window starts visible and focused, so hiding it clears both flags.
  EXPECT_TRUE(window->hide().has_value());
  EXPECT_TRUE(window->focus().has_value());  // hidden: no effect
  // Showing does not bring back the focus lost by hiding, hence the expected true and false after
  // it; the next focus sets the second flag.
  EXPECT_TRUE(window->show().has_value());
  EXPECT_TRUE(window->focus().has_value());
  // The successes above only say that the tasks were taken. All four must have been recorded
  // before the lists are compared.
  ASSERT_TRUE(window->requests().wait_for_count(4, 5s));
  EXPECT_EQ(window->requests().items(),
            (std::vector<CarriedOut>{{WindowRequest::hide, false, false},
                                     {WindowRequest::focus, false, false},
                                     {WindowRequest::show, true, false},
                                     {WindowRequest::focus, true, true}}));
}

}  // namespace
}  // namespace quarn::shell::fake
