// The pause before a page's web process is started again: at once after a quiet spell, then
// growing while it keeps ending, up to its cap, and at once again once one lived long enough.
#include "shell/gtk/restart_backoff.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quarn::shell::gtk {
namespace {

using std::chrono::milliseconds;

struct Ending {
  const char* name;
  std::vector<milliseconds> lived;  // how long each web process lived after its start
  std::vector<milliseconds> pauses;
};

const Ending endings[] = {
    {"one end", {milliseconds{5'000}}, {milliseconds{0}}},
    {"ending at once, again and again",
     std::vector<milliseconds>(9, milliseconds{0}),
     {milliseconds{0}, milliseconds{500}, milliseconds{1'000}, milliseconds{2'000},
      milliseconds{4'000}, milliseconds{8'000}, milliseconds{16'000}, milliseconds{30'000},
      milliseconds{30'000}}},
    {"each living a little while",
     {milliseconds{2'000}, milliseconds{2'000}, milliseconds{2'000}},
     {milliseconds{0}, milliseconds{500}, milliseconds{1'000}}},
    {"one that lived a quiet spell starts the count again",
     {milliseconds{0}, milliseconds{0}, milliseconds{0}, RestartBackoff::quiet_spell,
      milliseconds{0}},
     {milliseconds{0}, milliseconds{500}, milliseconds{1'000}, milliseconds{0}, milliseconds{500}}},
    {"just short of a quiet spell still counts",
     {milliseconds{0}, RestartBackoff::quiet_spell - milliseconds{1}},
     {milliseconds{0}, milliseconds{500}}},
};

TEST(RestartBackoff, PausesFollowHowLongEachWebProcessLived) {
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    RestartBackoff backoff;
    auto start = RestartBackoff::Clock::time_point{} + std::chrono::hours{1};
    std::vector<milliseconds> pauses;
    for (milliseconds lived : ending.lived) {
      const auto end = start + lived;
      pauses.push_back(backoff.pause_after_end(end));
      start = end + pauses.back();
    }
    EXPECT_EQ(pauses, ending.pauses);
  }
}

}  // namespace
}  // namespace quarn::shell::gtk
