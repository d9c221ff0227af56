#pragma once
// A window's inner size follows the desktop's text scale (GNOME's text size, GDK_DPI_SCALE, a
// font resolution other than 96 dpi). The web view magnifies its whole page by that scale, so a
// window of the configured size keeps the page's layout, with the state line and both switches
// in view, only when it grows by the same factor. It never grows past the room that the work
// area of its monitor leaves once the window's frame is counted: a page taller than that scrolls.
// Main thread.
#include <gtk/gtk.h>

namespace quarn::shell::gtk {

struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

// `base` times `scale`, rounded, each side at most that side of `room` (no cap where it is 0 or
// less) and at least 1. A scale that is not a positive number counts as 1.
[[nodiscard]] WindowSize size_at_text_scale(WindowSize base, double scale, WindowSize room);

// The scale the web view applies: the screen's font resolution over 96 dpi, 1 while unknown.
[[nodiscard]] double text_scale(GdkScreen* screen);

// The inner size the work area of the window's monitor has room for. Once the window manager
// has framed the window, the frame's share is taken off; before that it is not known.
[[nodiscard]] WindowSize room_for(GtkWindow* window);

// Keeps `window`, whose one child is `content`, at `base` times the text scale: at once,
// whenever the scale changes, and when the window is mapped (its frame known then). A window
// that is not `resizable` has that as its fixed size (min = max size hints). Lives no longer
// than the window.
class TextScaleFit {
 public:
  TextScaleFit(GtkWindow* window, GtkWidget* content, WindowSize base, bool resizable);
  ~TextScaleFit();
  TextScaleFit(const TextScaleFit&) = delete;
  TextScaleFit& operator=(const TextScaleFit&) = delete;

  void refit();

 private:
  static void on_resolution(GdkScreen*, GParamSpec*, gpointer self);
  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);

  GtkWindow* window_;
  GtkWidget* content_;
  GdkScreen* screen_;
  WindowSize base_;
  bool resizable_;
  WindowSize fitted_;
};

}  // namespace quarn::shell::gtk
