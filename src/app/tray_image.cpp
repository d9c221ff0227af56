#include "app/tray_image.hpp"

#include <cstddef>
#include <span>

namespace quarn::app {
namespace {

// One horizontal run: rows [first_row, last_row], columns [first_column, last_column].
struct Stroke {
  int first_row;
  int last_row;
  int first_column;
  int last_column;
};

constexpr Stroke f_strokes[] = {
    {2, 4, 3, 12},   // top bar
    {5, 6, 3, 5},    // stem
    {7, 9, 3, 10},   // middle bar
    {10, 13, 3, 5},  // stem
};

// A disc of 6 x 6 pixels with its corners cut, below the middle bar and right of the stem, so
// it touches no pixel of the F.
constexpr Stroke marker_strokes[] = {
    {10, 10, 11, 14},
    {11, 14, 10, 15},
    {15, 15, 11, 14},
};

shell::RgbaImage blank_image() {
  shell::RgbaImage image;
  image.width = tray_image_size;
  image.height = tray_image_size;
  image.pixels.assign(std::size_t{tray_image_size} * tray_image_size * 4, 0);
  return image;
}

void paint(shell::RgbaImage& image, std::span<const Stroke> strokes, const std::uint8_t (&ink)[4]) {
  for (const auto& stroke : strokes) {
    for (int row = stroke.first_row; row <= stroke.last_row; ++row) {
      for (int column = stroke.first_column; column <= stroke.last_column; ++column) {
        auto offset =
            (static_cast<std::size_t>(row) * tray_image_size + static_cast<std::size_t>(column)) *
            4;
        for (std::size_t channel = 0; channel < 4; ++channel) {
          image.pixels[offset + channel] = ink[channel];
        }
      }
    }
  }
}

}  // namespace

shell::RgbaImage draw_tray_image() {
  auto image = blank_image();
  paint(image, f_strokes, tray_ink);
  return image;
}

shell::RgbaImage draw_tray_attention_image() {
  auto image = draw_tray_image();
  paint(image, marker_strokes, attention_ink);
  return image;
}

}  // namespace quarn::app
