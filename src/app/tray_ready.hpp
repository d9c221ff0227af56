#pragma once
// The tray-ready flag, kept in managed state: registered once by the setup step, read by the
// window-event handler. True when a tray shows the icon, so a hidden window can be brought back.
namespace quarn::app {

struct TrayReady {
  bool shown = false;
};

}  // namespace quarn::app
