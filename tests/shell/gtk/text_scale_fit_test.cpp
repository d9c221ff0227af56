// The window's inner size at a text scale: the configured size enlarged and rounded, held to the
// room that the work area leaves.
#include "shell/gtk/text_scale_fit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace quarn::shell::gtk {
namespace {

struct SizeCase {
  std::string name;
  double scale;
  WindowSize room;
  WindowSize size;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of the raw bytes.
void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class SizeAtTextScale : public testing::TestWithParam<SizeCase> {};

TEST_P(SizeAtTextScale, FollowsTheScaleWithinTheRoom) {
  // The unscaled size in all cases; the differing scales and rooms are applied to it.
  const WindowSize configured{440, 450};
  WindowSize size = size_at_text_scale(configured, GetParam().scale, GetParam().room);
  EXPECT_EQ(size.width, GetParam().size.width);
  EXPECT_EQ(size.height, GetParam().size.height);
}

constexpr WindowSize screen_1024_by_768{1022, 747};  // its work area less openbox's frame
// Stands for a room that is not known, which sets no cap: at scale 2 the height is the full 900.
constexpr WindowSize unknown{};

// At 1.25 the height is 562.5, expected as 563; at 0.75 it is 337.5, expected as 338. Each side is
// held separately: at 2 the width 880 fits in 1022 while the height 900 is cut to 747, and at 3
// both 1320 and 1350 are cut. At 0.0001 both sides would round to 0, so 1 is expected. Zero,
// negative, NaN and infinite scales must give the unscaled 440 × 450.
INSTANTIATE_TEST_SUITE_P(
    Cases, SizeAtTextScale,
    testing::Values(SizeCase{"Unscaled", 1, screen_1024_by_768, {440, 450}},
                    SizeCase{"HalvesRoundUp", 1.25, screen_1024_by_768, {550, 563}},
                    SizeCase{"OneAndAHalf", 1.5, screen_1024_by_768, {660, 675}},
                    SizeCase{"DoubleHeldToTheRoom", 2, screen_1024_by_768, {880, 747}},
                    SizeCase{"BothSidesHeld", 3, screen_1024_by_768, {1022, 747}},
                    SizeCase{"NoRoomKnownNoCap", 2, unknown, {880, 900}},
                    SizeCase{"ARoomSmallerThanTheUnscaledWindow", 1, {300, 200}, {300, 200}},
                    SizeCase{"ANegativeRoomIsUnknown", 1.5, {-40, -1}, {660, 675}},
                    SizeCase{"NeverBelowOnePixel", 0.0001, screen_1024_by_768, {1, 1}},
                    SizeCase{"SmallerText", 0.75, screen_1024_by_768, {330, 338}},
                    SizeCase{"ZeroCountsAsOne", 0, screen_1024_by_768, {440, 450}},
                    SizeCase{"NegativeCountsAsOne", -2, screen_1024_by_768, {440, 450}},
                    SizeCase{"NotANumberCountsAsOne", std::nan(""), screen_1024_by_768, {440, 450}},
                    SizeCase{"InfinityCountsAsOne",
                             std::numeric_limits<double>::infinity(),
                             unknown,
                             {440, 450}}),
    [](const testing::TestParamInfo<SizeCase>& param) { return param.param.name; });

}  // namespace
}  // namespace quarn::shell::gtk
