#pragma once
// Follows whether an XEmbed tray manager owns this screen's system tray selection
// (_NET_SYSTEM_TRAY_S<screen>), on X11 only: the owner is read once, then changes arrive as
// XFixes selection events through GDK's event filter, without waiting on anything. Elsewhere
// (Wayland) there is never such a manager. Main thread.
#include <gdk/gdk.h>

#include <functional>

#include "shell/gtk/main_thread_check.hpp"

namespace quarn::shell::gtk {

class XembedTrayWatch {
 public:
  // Called on every change of whether a manager owns the selection.
  using Changed = std::function<void(bool owned)>;

  explicit XembedTrayWatch(Changed changed);
  ~XembedTrayWatch();
  XembedTrayWatch(const XembedTrayWatch&) = delete;
  XembedTrayWatch& operator=(const XembedTrayWatch&) = delete;

  // Whether a manager owns the selection now: false until known, and where there is no X11.
  [[nodiscard]] bool owned() const {
    QUARN_MAIN_THREAD_ONLY();
    return owned_;
  }

 private:
  static GdkFilterReturn on_event(GdkXEvent* event, GdkEvent*, gpointer self);

  Changed changed_;
  bool filtering_ = false;
  int fixes_event_base_ = 0;
  unsigned long selection_ = 0;  // the selection's atom
  bool owned_ = false;
};

}  // namespace quarn::shell::gtk
