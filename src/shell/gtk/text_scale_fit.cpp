#include "shell/gtk/text_scale_fit.hpp"

#include <algorithm>
#include <cmath>

#include "shell/gtk/main_thread_check.hpp"

namespace quarn::shell::gtk {
namespace {

constexpr double unscaled_dpi = 96.0;

int scaled_side(int base, double scale, int room) {
  long side = std::lround(base * scale);
  if (room > 0) side = std::min<long>(side, room);
  return static_cast<int>(std::max<long>(side, 1));
}

GdkMonitor* monitor_of(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  GdkMonitor* monitor = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window)
                                   : gdk_display_get_primary_monitor(display);
  return monitor ? monitor : gdk_display_get_monitor(display, 0);
}

}  // namespace

WindowSize size_at_text_scale(WindowSize base, double scale, WindowSize room) {
  if (!std::isfinite(scale) || scale <= 0) scale = 1;
  return {scaled_side(base.width, scale, room.width), scaled_side(base.height, scale, room.height)};
}

double text_scale(GdkScreen* screen) {
  double dpi = screen ? gdk_screen_get_resolution(screen) : -1;
  return dpi > 0 ? dpi / unscaled_dpi : 1;
}

WindowSize room_for(GtkWindow* window) {
  GdkMonitor* monitor = monitor_of(window);
  if (!monitor) return {};
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  WindowSize frame;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk_window && gtk_widget_get_mapped(GTK_WIDGET(window))) {
    GdkRectangle outer{};
    gdk_window_get_frame_extents(gdk_window, &outer);
    int width = 0;
    int height = 0;
    gtk_window_get_size(window, &width, &height);
    frame = {std::max(0, outer.width - width), std::max(0, outer.height - height)};
  }
  return {area.width - frame.width, area.height - frame.height};
}

TextScaleFit::TextScaleFit(GtkWindow* window, GtkWidget* content, WindowSize base, bool resizable)
    : window_(window),
      content_(content),
      screen_(gtk_widget_get_screen(GTK_WIDGET(window))),
      base_(base),
      resizable_(resizable) {
  QUARN_MAIN_THREAD_ONLY();
  // Resizable to GTK even when fixed: GTK sizes a window it may not resize after its content's
  // natural size, and the web view's is the size it last had, so a smaller text could not shrink
  // the window. The content's size request and the maximum size fix it instead; GTK adds its own
  // title bar and shadows to both where it draws them.
  gtk_window_set_resizable(window_, TRUE);
  g_signal_connect(screen_, "notify::resolution", G_CALLBACK(&TextScaleFit::on_resolution), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(&TextScaleFit::on_map), this);
  refit();
}

TextScaleFit::~TextScaleFit() {
  QUARN_MAIN_THREAD_ONLY();
  g_signal_handlers_disconnect_by_data(screen_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
}

void TextScaleFit::refit() {
  QUARN_MAIN_THREAD_ONLY();
  WindowSize size = size_at_text_scale(base_, text_scale(screen_), room_for(window_));
  if (size == fitted_) return;  // a user's resize of a resizable window stays
  fitted_ = size;
  if (!resizable_) {
    gtk_widget_set_size_request(content_, size.width, size.height);
    GdkGeometry largest{};
    largest.max_width = size.width;
    largest.max_height = size.height;
    gtk_window_set_geometry_hints(window_, nullptr, &largest, GDK_HINT_MAX_SIZE);
  }
  gtk_window_set_default_size(window_, size.width, size.height);
  if (gtk_widget_get_realized(GTK_WIDGET(window_))) {
    gtk_window_resize(window_, size.width, size.height);
  }
}

void TextScaleFit::on_resolution(GdkScreen*, GParamSpec*, gpointer self) {
  try {
    static_cast<TextScaleFit*>(self)->refit();
  } catch (...) {
    // The window keeps the size it has.
  }
}

gboolean TextScaleFit::on_map(GtkWidget*, GdkEvent*, gpointer self) {
  try {
    static_cast<TextScaleFit*>(self)->refit();
  } catch (...) {
    // As above.
  }
  return FALSE;
}

}  // namespace quarn::shell::gtk
