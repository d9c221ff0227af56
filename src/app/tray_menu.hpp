#pragma once
// The tray menu: its five items, the handler for clicks on them (main thread), and the menu
// actions that talk to the agent, each on a thread of its own.
#include <array>
#include <memory>
#include <optional>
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

// What a click on `pause`, `resume` or `quit` does: the access change to ask for, and whether
// to quit once the agent confirms the pause.
struct MenuAction {
  bool access;
  bool quit;
  friend bool operator==(const MenuAction&, const MenuAction&) = default;
};
[[nodiscard]] std::optional<MenuAction> menu_action_for(std::string_view id);

// The tray menu handler. Main thread; never waits: `open` shows the window at once, `pause`,
// `resume` and `quit` start a menu action on a new thread, anything else does nothing.
void on_menu_click(shell::AppHandle& app, std::string_view id);

// The body of a menu action's thread: one access change, then an event, and the window brought
// forward or an exit asked for as the outcome requires. Blocks for the whole exchange.
void run_menu_action(shell::AppHandle& app, MenuAction action);

// The tray icon as the setup step creates it, with `menu` as its menu.
[[nodiscard]] shell::TrayIconOptions tray_icon_options(std::shared_ptr<shell::Menu> menu);

}  // namespace quarn::app
