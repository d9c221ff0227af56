/*
 * Keeps one boolean, whether the screen's tray selection has an owner, in step with the X server.
 * The constructor subscribes to selection events, installs a GDK filter and reads the owner once;
 * after that the filter callback alone moves the value and reports each flip. Without an X11
 * display or XFixes the constructor returns early and the value stays false.
 */
#include "shell/gtk/tray/tray_xembed.hpp"

#include <X11/extensions/Xfixes.h>
#include <gdk/gdkx.h>

#include <string>

#include "shell/gtk/main_thread_check.hpp"

namespace quarn::shell::gtk {

XembedTrayWatch::XembedTrayWatch(Changed changed) : changed_(std::move(changed)) {
  QUARN_MAIN_THREAD_ONLY();
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  Display* x_display = GDK_DISPLAY_XDISPLAY(display);
  int error_base = 0;
  // The server assigns extension event numbers at run time, so on_event can recognise its events
  // only by adding this base to XFixesSelectionNotify.
  if (!XFixesQueryExtension(x_display, &fixes_event_base_, &error_base)) return;
  std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x_display));
  selection_ = XInternAtom(x_display, name.c_str(), False);
  // Selected before the owner is read, so no change between the two is missed.
  XFixesSelectSelectionInput(x_display, DefaultRootWindow(x_display), selection_,
                             XFixesSetSelectionOwnerNotifyMask |
                                 XFixesSelectionWindowDestroyNotifyMask |
                                 XFixesSelectionClientCloseNotifyMask);
  // A null window puts every event GDK receives through on_event, which therefore has to pick out
  // its own.
  gdk_window_add_filter(nullptr, &XembedTrayWatch::on_event, this);
  filtering_ = true;
  // The first value is stored without calling changed_; a caller reads it through owned().
  owned_ = XGetSelectionOwner(x_display, selection_) != None;
}

XembedTrayWatch::~XembedTrayWatch() {
  QUARN_MAIN_THREAD_ONLY();
  // Set only when the constructor got as far as installing the filter, so an early return there
  // leaves nothing to undo.
  if (!filtering_) return;
  gdk_window_remove_filter(nullptr, &XembedTrayWatch::on_event, this);
  Display* x_display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  XFixesSelectSelectionInput(x_display, DefaultRootWindow(x_display), selection_, 0);
}

GdkFilterReturn XembedTrayWatch::on_event(GdkXEvent* event, GdkEvent*, gpointer self) {
  auto* watch = static_cast<XembedTrayWatch*>(self);
  auto* x_event = static_cast<XEvent*>(event);
  if (x_event->type != watch->fixes_event_base_ + XFixesSelectionNotify) return GDK_FILTER_CONTINUE;
  auto* notify = reinterpret_cast<XFixesSelectionNotifyEvent*>(x_event);
  if (notify->selection != watch->selection_) return GDK_FILTER_CONTINUE;
  // A new owner is named in the event; a destroyed owner window or a closed client leaves none.
  bool owned = notify->subtype == XFixesSetSelectionOwnerNotify && notify->owner != None;
  // One manager directly replacing another leaves the value true and is not reported.
  if (owned != watch->owned_) {
    watch->owned_ = owned;
    watch->changed_(owned);
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace quarn::shell::gtk
