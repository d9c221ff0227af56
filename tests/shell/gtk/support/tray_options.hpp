#pragma once
// The tray icon the GUI tests make when what they look at is the tray itself, not its looks.
#include <memory>

#include "shell/tray.hpp"

namespace quarn::gui_test {

// Id "quarn-test", a blank 16 × 16 image, the app's tooltip, `menu`, and clicks ignored; a test
// adds the handlers it observes.
[[nodiscard]] shell::TrayIconOptions plain_tray_options(std::shared_ptr<shell::Menu> menu);

}  // namespace quarn::gui_test
