#pragma once
// Keeps a web view's keys going to its page when a window hides between a key and the page's
// answer. The engine answers a key press in two passes: the press goes to the page, and when
// the page leaves it alone the engine puts the same event through the toolkit again, with a
// mark on the view that lets the next press past the page. A window hidden before the answer
// comes (by that very key: Alt is pressed just before the desktop takes Alt+F4 to close the
// window) never gets the event back, the mark stays, and the first key pressed after the window
// returns (Tab, to reach the first button) went to the toolkit instead of the page. A press
// that comes back from the view untaken at its first pass is such a key: it is given to the view
// once more, which sends it to the page now. Main thread only.
#include <gtk/gtk.h>

#include <array>
#include <cstddef>

namespace quarn::shell::gtk {

class KeyHandback {
 public:
  explicit KeyHandback(GtkWidget* view);
  ~KeyHandback();
  KeyHandback(const KeyHandback&) = delete;
  KeyHandback& operator=(const KeyHandback&) = delete;

 private:
  struct Press {
    guint32 time = 0;
    guint keyval = 0;
    guint16 keycode = 0;
    int passes = 0;
  };
  static gboolean on_press(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean on_press_untaken(GtkWidget*, GdkEventKey* event, gpointer self);
  Press* find(const GdkEventKey& event);

  GtkWidget* view_;
  // The presses the view saw last: an answer comes after a few more keys at most.
  std::array<Press, 16> recent_{};
  std::size_t next_ = 0;
};

}  // namespace quarn::shell::gtk
