#pragma once
// The tray-ready flag, kept in managed state: registered once by the setup step before the tray
// icon is made, then kept current by the tray's presence handler as tray hosts come and go. The
// window-event handler hides the window only while `shown` is true, so a hidden window can always
// be brought back; until a host is known to show the icon it is false.
#include <atomic>

namespace quarn::app {

struct TrayReady {
  explicit TrayReady(bool shown_now = false) : shown(shown_now) {}
  std::atomic<bool> shown;
  // The close policy hid the window and nothing has shown it since. Any thread.
  std::atomic<bool> window_hidden{false};
};

}  // namespace quarn::app
