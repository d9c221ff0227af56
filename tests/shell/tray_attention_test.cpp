/*
 * Checks a wish for attention that may be set before anyone follows it. A follower hears an
 * earlier wish at once and then only changes, until follow is given an empty function. The second
 * test ends the following while another thread keeps calling set.
 */
#include "shell/tray_attention.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace quarn::shell {
namespace {

TEST(TrayAttention, KeepsTheWishUntilAFollowerComesThenPassesOnlyChanges) {
  TrayAttention attention;
  EXPECT_FALSE(attention.wanted());
  attention.set(true);
  EXPECT_TRUE(attention.wanted());

  std::vector<bool> heard;
  attention.follow([&](bool wanted) { heard.push_back(wanted); });
  EXPECT_EQ(heard, std::vector<bool>{true});  // the current wish, at once

  attention.set(true);
  attention.set(false);
  attention.set(false);
  attention.set(true);
  // Of the four calls above, the first and third repeat the current value, so only false and the
  // last true are added.
  EXPECT_EQ(heard, (std::vector<bool>{true, false, true}));

  attention.follow({});
  attention.set(false);
  EXPECT_EQ(heard, (std::vector<bool>{true, false, true}));
  EXPECT_FALSE(attention.wanted());
}

TEST(TrayAttention, NoFollowerIsCalledOnceFollowingEnded) {
  TrayAttention attention;
  std::atomic<int> calls{0};
  std::atomic<int> calls_after_end{0};
  std::atomic<bool> ended{false};
  attention.follow([&](bool) {
    ++calls;
    if (ended) ++calls_after_end;
  });
  std::jthread setter([&](std::stop_token stop) {
    for (bool wanted = true; !stop.stop_requested(); wanted = !wanted) attention.set(wanted);
  });
  while (calls < 1000) std::this_thread::yield();  // the setter is under way
  attention.follow({});
  // Raised only after follow has returned, so a follower still running or called later can see it
  // and be counted.
  ended = true;
  setter.request_stop();
  setter.join();
  EXPECT_EQ(calls_after_end, 0);
}

}  // namespace
}  // namespace quarn::shell
