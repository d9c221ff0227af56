#pragma once
// The tray menu: its five items, the icon that carries them, and the handler for clicks on them
// (main thread), which starts the menu actions (app/menu_action.hpp).
#include <array>
#include <memory>
#include <string_view>

#include "shell/app_handle.hpp"
#include "shell/tray.hpp"

namespace quarn::app {

namespace item_id {
inline constexpr std::string_view status = "status";
inline constexpr std::string_view pause = "pause";
inline constexpr std::string_view resume = "resume";
inline constexpr std::string_view open = "open";
inline constexpr std::string_view quit = "quit";
}  // namespace item_id

inline constexpr std::string_view tray_icon_id = "quarn";

struct TrayItem {
  std::string_view id;
  std::string_view text;
  bool enabled;
};

// In menu order. Only the status line's text ever changes, and only the status monitor changes it.
[[nodiscard]] const std::array<TrayItem, 5>& tray_items();

// The tray menu handler. Main thread; never waits: `open` shows the window at once, `pause`,
// `resume` and `quit` hand a menu action to a worker (app/threads.hpp), anything else does
// nothing.
void on_menu_click(shell::AppHandle& app, std::string_view id);

// The tray icon as the setup step creates it, with `menu` as its menu.
[[nodiscard]] shell::TrayIconOptions tray_icon_options(std::shared_ptr<shell::Menu> menu);

}  // namespace quarn::app
