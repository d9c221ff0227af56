#include "app/show.hpp"

#include "app/events.hpp"

namespace quarn::app {

void show(shell::AppHandle& app) {
  auto window = app.window(control_window);
  if (!window) return;
  // A failed show request (the loop is shutting down) does not stop the focus request.
  (void)window->show();
  (void)window->focus();
}

}  // namespace quarn::app
