#pragma once
// Talks to the X server as another client would (a window manager, a tool), on its own
// connection, from any thread.
namespace quarn::gui_test {

// Sends WM_DELETE_WINDOW to `window`, as a window manager's close button does.
[[nodiscard]] bool send_close_request(unsigned long window);

// The window that has the input focus, or 0.
[[nodiscard]] unsigned long focused_window();

}  // namespace quarn::gui_test
