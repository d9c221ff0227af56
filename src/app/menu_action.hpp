#pragma once
// The tray menu's actions that talk to the agent: which click asks for which access change, and
// the run of one such change, on a worker started by the setup step (app/threads.hpp).
#include <optional>
#include <string_view>

#include "shell/app_handle.hpp"

namespace quarn::app {

// What a click on `pause`, `resume` or `quit` does: the access change to ask for, and whether
// to quit once the agent confirms the pause.
struct MenuAction {
  bool access;
  bool quit;
  friend bool operator==(const MenuAction&, const MenuAction&) = default;
};
[[nodiscard]] std::optional<MenuAction> menu_action_for(std::string_view id);

// The body of a menu action's job: one access change, then an event, and the window brought
// forward or an exit asked for as the outcome requires. Blocks for the whole exchange.
void run_menu_action(shell::AppHandle& app, MenuAction action);

}  // namespace quarn::app
