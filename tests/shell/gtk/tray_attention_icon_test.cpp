// The attention icon's hop to the main thread is the main-thread queue's: a wish made on another
// thread reaches the indicator when the loop runs the queue, and not at all once the queue has
// stopped (the application is ending), however long the loop runs after.
#include "shell/gtk/tray/tray_attention_icon.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/gtk/glib_ptr.hpp"
#include "shell/gtk/icon_folder.hpp"
#include "shell/gtk/main_loop.hpp"
#include "shell/tray_attention.hpp"
#include "support/case_name.hpp"

namespace quarn::gui_test {
namespace {

using namespace std::chrono_literals;

struct AttentionCase {
  std::string name;
  bool stop_queue;  // the queue stops after the wish was queued, before the loop runs
  AppIndicatorStatus shown;
};

class AttentionHop : public testing::TestWithParam<AttentionCase> {};

void run_what_is_due() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

TEST_P(AttentionHop, GoesThroughTheMainThreadQueue) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  auto queue = shell::gtk::MainLoopQueue::create();
  auto folder = shell::gtk::IconFolder::create();
  ASSERT_TRUE(folder) << folder.error();
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  auto indicator = shell::gtk::adopt(app_indicator_new_with_path(
      "quarn-attention-test", "tray-icon", APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
      folder->path().c_str()));
  G_GNUC_END_IGNORE_DEPRECATIONS
  app_indicator_set_status(indicator.get(), APP_INDICATOR_STATUS_ACTIVE);

  auto attention = std::make_shared<shell::TrayAttention>();
  shell::RgbaImage image{2, 2, std::vector<std::uint8_t>(2 * 2 * 4, 255)};
  auto icon = shell::gtk::TrayAttentionIcon::create(queue, indicator.get(), *folder, image,
                                                    "attention", attention);
  ASSERT_TRUE(icon) << icon.error();
  run_what_is_due();  // the wish as it was at the start: no attention

  std::thread([&] { attention->set(true); }).join();
  EXPECT_TRUE(queue->wait_until_waiting(1, 0ms)) << "the wish did not go through the queue";
  EXPECT_EQ(app_indicator_get_status(indicator.get()), APP_INDICATOR_STATUS_ACTIVE);

  if (GetParam().stop_queue) queue->stop();
  run_what_is_due();
  EXPECT_EQ(app_indicator_get_status(indicator.get()), GetParam().shown);
  icon->reset();
}

INSTANTIATE_TEST_SUITE_P(
    Wishes, AttentionHop,
    testing::Values(AttentionCase{"RunByTheLoop", false, APP_INDICATOR_STATUS_ATTENTION},
                    AttentionCase{"DroppedOnceTheQueueStopped", true, APP_INDICATOR_STATUS_ACTIVE}),
    test::CaseName());

}  // namespace
}  // namespace quarn::gui_test
