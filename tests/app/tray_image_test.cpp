/*
 * Compares the plain and the attention tray image, as drawn by the app, pixel by pixel with shapes
 * stated independently of the drawing code.
 */
#include "app/tray_image.hpp"

#include <gtest/gtest.h>

#include "tray_image_shapes.hpp"

namespace quarn::app {
namespace {

using test_support::expect_tray_picture;
using test_support::f_shape;
using test_support::marker_shape;
using test_support::pixels_of;

TEST(TrayImage, IsTheSeventyTwoPixelsOfTheFAndNothingElse) {
  ASSERT_EQ(pixels_of(f_shape).size(), 72u);
  expect_tray_picture(draw_tray_image(), false);
}

TEST(TrayImage, TheAttentionImageIsTheSameFWithARedMarkerBesideIt) {
  auto ink = pixels_of(f_shape);
  auto marker = pixels_of(marker_shape);
  ASSERT_EQ(marker.size(), 32u);
  // The picture check looks in the F first, so a shared pixel would never be tested for the
  // marker's colour.
  for (const auto& pixel : marker) EXPECT_FALSE(ink.contains(pixel)) << "the marker covers the F";
  expect_tray_picture(draw_tray_attention_image(), true);
}

}  // namespace
}  // namespace quarn::app
