#include "app/show.hpp"

#include "app/events.hpp"
#include "app/tray_ready.hpp"

namespace quarn::app {

void show(shell::AppHandle& app) {
  auto window = app.window(control_window);
  if (!window) return;
  // Shown from here on, so a tray host going away has no hidden window to bring back.
  if (auto tray = app.state().get<TrayReady>()) tray->window_hidden.store(false);
  // A failed show request (the loop is shutting down) does not stop the focus request.
  (void)window->show();
  (void)window->focus();
}

}  // namespace quarn::app
