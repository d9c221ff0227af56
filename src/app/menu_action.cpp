/*
 * Turns a tray item's id into an access change and runs it as one blocking exchange, whose result
 * decides between an event alone, the window and an exit.
 */
#include "app/menu_action.hpp"

#include "agent/exchange.hpp"
#include "agent/status_record.hpp"
#include "app/events.hpp"
#include "app/show.hpp"
#include "app/tray_menu.hpp"

namespace quarn::app {

std::optional<MenuAction> menu_action_for(std::string_view id) {
  if (id == item_id::pause) return MenuAction{.access = false, .quit = false};
  if (id == item_id::resume) return MenuAction{.access = true, .quit = false};
  if (id == item_id::quit) return MenuAction{.access = false, .quit = true};
  return std::nullopt;
}

void run_menu_action(shell::AppHandle& app, MenuAction action) {
  auto result = agent::request(action.access);
  if (!result) {
    (void)app.emit(error_event, result.error());
    show(app);
    return;
  }
  (void)app.emit(status_event, *result);
  // A plain pause or resume ends here, whatever phase the record shows.
  if (!action.quit) return;
  // The exit policy pauses once more before it lets the exit through.
  if (agent::is_paused(*result)) {
    app.request_exit(0);
  } else {
    // The agent answered but is not paused yet, so the app stays.
    show(app);
  }
}

}  // namespace quarn::app
