#pragma once
// The tray pictures as stated on their own, pixel by pixel, apart from the code that draws them:
// the capital F and the attention marker as runs of rows, and a check of a whole image against
// them. For the drawing's own tests and for the icon the running app hands to the shell.
#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <span>
#include <utility>

#include "shell/tray.hpp"

namespace quarn::app::test_support {

// Rows and the columns set in them.
struct Rows {
  int first_row, last_row, first_column, last_column;
};

// The capital F: 72 pixels.
inline constexpr Rows f_shape[] = {
    {2, 4, 3, 12},   // top bar
    {5, 6, 3, 5},    // stem
    {7, 9, 3, 10},   // middle bar
    {10, 13, 3, 5},  // stem
};

// The attention marker: a round dot in the F's free lower right corner, 32 pixels.
inline constexpr Rows marker_shape[] = {
    {10, 10, 11, 14},
    {11, 14, 10, 15},
    {15, 15, 11, 14},
};

// The (row, column) of every pixel in the runs.
inline std::set<std::pair<int, int>> pixels_of(std::span<const Rows> shape) {
  std::set<std::pair<int, int>> pixels;
  for (const auto& rows : shape) {
    for (int row = rows.first_row; row <= rows.last_row; ++row) {
      for (int column = rows.first_column; column <= rows.last_column; ++column) {
        pixels.emplace(row, column);
      }
    }
  }
  return pixels;
}

// Checks `image` is 16 x 16 with the F in #64A5BE, the marker in #E04A2F when `marked`, and
// every other pixel fully transparent.
inline void expect_tray_picture(const shell::RgbaImage& image, bool marked) {
  ASSERT_EQ(image.width, 16);
  ASSERT_EQ(image.height, 16);
  ASSERT_EQ(image.pixels.size(), 1024u);
  auto ink = pixels_of(f_shape);
  auto marker = marked ? pixels_of(marker_shape) : std::set<std::pair<int, int>>{};
  for (int row = 0; row < 16; ++row) {
    for (int column = 0; column < 16; ++column) {
      SCOPED_TRACE(::testing::Message() << "row " << row << ", column " << column);
      const auto* pixel = &image.pixels[static_cast<std::size_t>(row * 16 + column) * 4];
      if (ink.contains({row, column})) {
        EXPECT_EQ(pixel[0], 0x64);
        EXPECT_EQ(pixel[1], 0xA5);
        EXPECT_EQ(pixel[2], 0xBE);
        EXPECT_EQ(pixel[3], 0xFF);
      } else if (marker.contains({row, column})) {
        EXPECT_EQ(pixel[0], 0xE0);
        EXPECT_EQ(pixel[1], 0x4A);
        EXPECT_EQ(pixel[2], 0x2F);
        EXPECT_EQ(pixel[3], 0xFF);
      } else {
        EXPECT_EQ(pixel[0] | pixel[1] | pixel[2] | pixel[3], 0);
      }
    }
  }
}

}  // namespace quarn::app::test_support
