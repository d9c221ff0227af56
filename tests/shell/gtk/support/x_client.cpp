/*
 * Opens a short-lived X connection for each call, uses it for one request and closes it when the
 * call returns. Without a display both functions give their failure value, false or 0.
 */
#include "support/x_client.hpp"

#include <X11/Xlib.h>

namespace quarn::gui_test {
namespace {

class Connection {
 public:
  Connection() : display_(XOpenDisplay(nullptr)) {}
  ~Connection() {
    if (display_) XCloseDisplay(display_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  [[nodiscard]] Display* get() const { return display_; }

 private:
  Display* display_;
};

}  // namespace

bool send_close_request(unsigned long window) {
  Connection connection;
  Display* display = connection.get();
  if (!display) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server sends the event to the client that created the window.
  Status sent = XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  // Nonzero says the event was sent, not that the window closed.
  return sent != 0;
}

unsigned long focused_window() {
  Connection connection;
  Display* display = connection.get();
  if (!display) return 0;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  // PointerRoot is no real window, so it is reported as 0, like no focus at all.
  return focus == PointerRoot ? 0 : focus;
}

}  // namespace quarn::gui_test
