#include "app/tray_image.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <span>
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

// The (row, column) of every pixel in the runs.
std::set<std::pair<int, int>> pixels_of(std::span<const Rows> shape) {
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

TEST(TrayImage, IsTheSeventyTwoPixelsOfTheFAndNothingElse) {
  auto ink = pixels_of(f_shape);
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

// The attention marker: a round dot in the F's free lower right corner.
constexpr Rows marker_shape[] = {
    {10, 10, 11, 14},
    {11, 14, 10, 15},
    {15, 15, 11, 14},
};

TEST(TrayImage, TheAttentionImageIsTheSameFWithARedMarkerBesideIt) {
  auto marker = pixels_of(marker_shape);
  ASSERT_EQ(marker.size(), 32u);

  auto plain = draw_tray_image();
  auto attention = draw_tray_attention_image();
  ASSERT_EQ(attention.width, 16);
  ASSERT_EQ(attention.height, 16);
  ASSERT_EQ(attention.pixels.size(), 1024u);
  int marked = 0;
  for (int row = 0; row < 16; ++row) {
    for (int column = 0; column < 16; ++column) {
      SCOPED_TRACE(::testing::Message() << "row " << row << ", column " << column);
      auto offset = static_cast<std::size_t>(row * 16 + column) * 4;
      const auto* pixel = &attention.pixels[offset];
      if (marker.contains({row, column})) {
        ++marked;
        EXPECT_EQ(plain.pixels[offset + 3], 0) << "the marker covers a pixel of the F";
        EXPECT_EQ(pixel[0], 0xE0);
        EXPECT_EQ(pixel[1], 0x4A);
        EXPECT_EQ(pixel[2], 0x2F);
        EXPECT_EQ(pixel[3], 0xFF);
      } else {
        for (std::size_t channel = 0; channel < 4; ++channel) {
          EXPECT_EQ(pixel[channel], plain.pixels[offset + channel]);
        }
      }
    }
  }
  EXPECT_EQ(marked, 32);
}

}  // namespace
}  // namespace quarn::app
