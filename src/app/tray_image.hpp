#pragma once
// The tray icon's images, 16 x 16, drawn in memory at start-up: a capital F, and for the
// attention state the same F with a round marker in its free lower right corner.
#include <cstdint>

#include "shell/tray.hpp"

namespace quarn::app {

inline constexpr int tray_image_size = 16;
// The F's colour, R G B A; every other pixel is fully transparent.
inline constexpr std::uint8_t tray_ink[4] = {0x64, 0xA5, 0xBE, 0xFF};
// The attention marker's colour: a warm red that stands apart from the F's blue.
inline constexpr std::uint8_t attention_ink[4] = {0xE0, 0x4A, 0x2F, 0xFF};

[[nodiscard]] shell::RgbaImage draw_tray_image();
[[nodiscard]] shell::RgbaImage draw_tray_attention_image();

}  // namespace quarn::app
