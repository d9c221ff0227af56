#pragma once
// The tray icon's image: a 16 x 16 capital F, drawn in memory at start-up.
#include <cstdint>

#include "shell/tray.hpp"

namespace quarn::app {

inline constexpr int tray_image_size = 16;
// The F's colour, R G B A; every other pixel is fully transparent.
inline constexpr std::uint8_t tray_ink[4] = {0x64, 0xA5, 0xBE, 0xFF};

[[nodiscard]] shell::RgbaImage draw_tray_image();

}  // namespace quarn::app
