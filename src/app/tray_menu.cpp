/*
 * Defines the tray menu's fixed rows and builds the icon options that tie a shared menu to the
 * click handler, which acts on the clicked item's id alone.
 */
#include "app/tray_menu.hpp"

#include <string>

#include "app/menu_action.hpp"
#include "app/messages.hpp"
#include "app/show.hpp"
#include "app/threads.hpp"
#include "app/tray_image.hpp"

namespace quarn::app {

const std::array<TrayItem, 5>& tray_items() {
  // Static storage, so the reference handed out below stays valid after the call returns.
  static constexpr std::array<TrayItem, 5> items = {{
      {item_id::status, messages::status_checking, false},
      {item_id::pause, messages::pause_access, true},
      {item_id::resume, messages::allow_access, true},
      {item_id::open, messages::open_controls, true},
      {item_id::quit, messages::pause_and_quit, true},
  }};
  return items;
}

void on_menu_click(shell::AppHandle& app, std::string_view id) {
  if (id == item_id::open) {
    show(app);
    return;
  }
  if (auto action = menu_action_for(id)) {
    (void)run_action(app, !action->access, [action = *action](shell::AppHandle& shared) {
      // The action is held by copy: the local optional is gone once the handler returns, and a
      // worker may run this later.
      run_menu_action(shared, action);
    });
  }
}

shell::TrayIconOptions tray_icon_options(std::shared_ptr<shell::Menu> menu) {
  shell::TrayIconOptions options;
  options.id = std::string(tray_icon_id);
  options.image = draw_tray_image();
  options.tooltip = std::string(messages::tray_tooltip);
  options.menu = std::move(menu);
  options.menu_on_left_click = true;
  options.on_menu_click = on_menu_click;
  return options;
}

}  // namespace quarn::app
