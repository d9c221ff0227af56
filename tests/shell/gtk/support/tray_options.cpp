/*
 * Fills in the options for a test's tray icon.
 */
#include "support/tray_options.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace quarn::gui_test {

shell::TrayIconOptions plain_tray_options(std::shared_ptr<shell::Menu> menu) {
  shell::TrayIconOptions options;
  options.id = "quarn-test";
  // Four bytes a pixel, so 16 × 16 × 4 = 1024 bytes, all zero and hence fully transparent.
  options.image = {16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 0)};
  options.tooltip = "Quarn \u2014 verify access in controls";
  options.menu = std::move(menu);
  options.on_menu_click = [](shell::AppHandle&, std::string_view) {};
  return options;
}

}  // namespace quarn::gui_test
