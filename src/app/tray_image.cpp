#include "app/tray_image.hpp"

#include <cstddef>

namespace quarn::app {
namespace {

// One horizontal run of the F: rows [first_row, last_row], columns [first_column, last_column].
struct Stroke {
  int first_row;
  int last_row;
  int first_column;
  int last_column;
};

constexpr Stroke strokes[] = {
    {2, 4, 3, 12},   // top bar
    {5, 6, 3, 5},    // stem
    {7, 9, 3, 10},   // middle bar
    {10, 13, 3, 5},  // stem
};

}  // namespace

shell::RgbaImage draw_tray_image() {
  shell::RgbaImage image;
  image.width = tray_image_size;
  image.height = tray_image_size;
  image.pixels.assign(std::size_t{tray_image_size} * tray_image_size * 4, 0);
  for (const auto& stroke : strokes) {
    for (int row = stroke.first_row; row <= stroke.last_row; ++row) {
      for (int column = stroke.first_column; column <= stroke.last_column; ++column) {
        auto offset = (static_cast<std::size_t>(row) * tray_image_size +
                       static_cast<std::size_t>(column)) * 4;
        for (std::size_t channel = 0; channel < 4; ++channel) {
          image.pixels[offset + channel] = tray_ink[channel];
        }
      }
    }
  }
  return image;
}

}  // namespace quarn::app
