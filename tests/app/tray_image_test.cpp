#include "app/tray_image.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <utility>

namespace quarn::app {
namespace {

// The capital F, as rows and the columns set in them.
struct Rows {
  int first_row, last_row, first_column, last_column;
};
constexpr Rows f_shape[] = {
    {2, 4, 3, 12},   // top bar
    {5, 6, 3, 5},    // stem
    {7, 9, 3, 10},   // middle bar
    {10, 13, 3, 5},  // stem
};

TEST(TrayImage, IsTheSeventyTwoPixelsOfTheFAndNothingElse) {
  std::set<std::pair<int, int>> ink;
  for (const auto& rows : f_shape) {
    for (int row = rows.first_row; row <= rows.last_row; ++row) {
      for (int column = rows.first_column; column <= rows.last_column; ++column) {
        ink.emplace(row, column);
      }
    }
  }
  ASSERT_EQ(ink.size(), 72u);

  auto image = draw_tray_image();
  ASSERT_EQ(image.width, 16);
  ASSERT_EQ(image.height, 16);
  ASSERT_EQ(image.pixels.size(), 1024u);
  int opaque = 0;
  for (int row = 0; row < 16; ++row) {
    for (int column = 0; column < 16; ++column) {
      SCOPED_TRACE(::testing::Message() << "row " << row << ", column " << column);
      const auto* pixel = &image.pixels[static_cast<std::size_t>(row * 16 + column) * 4];
      if (ink.contains({row, column})) {
        ++opaque;
        EXPECT_EQ(pixel[0], 0x64);
        EXPECT_EQ(pixel[1], 0xA5);
        EXPECT_EQ(pixel[2], 0xBE);
        EXPECT_EQ(pixel[3], 0xFF);
      } else {
        EXPECT_EQ(pixel[0] | pixel[1] | pixel[2] | pixel[3], 0);
      }
    }
  }
  EXPECT_EQ(opaque, 72);
}

}  // namespace
}  // namespace quarn::app
