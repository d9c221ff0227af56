/*
 * Ties a GTK toplevel, the web page inside it and the screen reader announcements into one window,
 * and passes its events to a WindowHost. create() builds the parts, connects the signals and only
 * then loads the page. GTK calls the static handlers with the window as user data; they forward to
 * the host and let no exception out into GTK's C code. Either side may end the window first: the
 * destroyed_ flag tells the destructor whether the widget is already gone.
 */
#include "shell/gtk/web_window.hpp"

#include <gdk/gdkx.h>

#include "base/result.hpp"
#include "shell/gtk/asset_scheme.hpp"
#include "shell/gtk/main_thread_check.hpp"
#include "shell/gtk/messages.hpp"

namespace quarn::shell::gtk {
namespace {

// Without a window manager a plain present may raise the window without taking focus back from
// another client; presenting with the X server's own time does.
guint32 present_time(GtkWidget* window) {
  // Null until the widget is realized; GDK_CURRENT_TIME is then used, as it is outside X11.
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) return gdk_x11_get_server_time(gdk_window);
  return GDK_CURRENT_TIME;
}

}  // namespace

WebWindow::WebWindow(std::string label, WindowHost& host) : label_(std::move(label)), host_(host) {}

Result<std::unique_ptr<WebWindow>> WebWindow::create(const WindowConfig& config,
                                                     WebKitWebContext* web_context,
                                                     WindowHost& host) {
  QUARN_MAIN_THREAD_ONLY();
  std::unique_ptr<WebWindow> window(new WebWindow(config.label, host));
  window->window_ = adopt_sink(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  GtkWindow* toplevel = window->toplevel();
  gtk_window_set_title(toplevel, config.title.c_str());

  // The callbacks below keep this raw pointer. It stays valid when the unique_ptr is moved to the
  // caller, since the object itself does not move.
  WebWindow* self = window.get();
  window->page_ = std::make_unique<PageView>(
      web_context, [self](JSCValue* message, WebKitScriptMessageReply* reply) {
        self->host_.page_message(*self, message, reply);
      });
  gtk_container_add(GTK_CONTAINER(toplevel), window->page_->widget());
  // Showing the toplevel does not show its children, so the page is shown here, even for a window
  // that starts hidden.
  gtk_widget_show(window->page_->widget());
  // The configured size is the size at text scale 1.
  window->fit_ = std::make_unique<TextScaleFit>(
      toplevel, window->page_->widget(), WindowSize{config.width, config.height}, config.resizable);
  window->announcer_ = std::make_unique<Announcer>(GTK_WIDGET(toplevel));
  window->live_regions_ = std::make_unique<LiveRegions>(
      window->page_->content(), window->page_->view(),
      [announcer = window->announcer_.get()](const std::vector<std::string>& texts) {
        announcer->announce(texts);
      });

  g_signal_connect(toplevel, "delete-event", G_CALLBACK(&WebWindow::on_delete), self);
  g_signal_connect(toplevel, "focus-in-event", G_CALLBACK(&WebWindow::on_focus_in), self);
  g_signal_connect(toplevel, "focus-out-event", G_CALLBACK(&WebWindow::on_focus_out), self);
  g_signal_connect(toplevel, "destroy", G_CALLBACK(&WebWindow::on_destroy), self);

  // Loaded last, so that the message callback and the signal handlers are in place before the page
  // can cause any.
  window->page_->load(asset_url(config.url));
  if (config.visible) {
    gtk_widget_show(GTK_WIDGET(toplevel));
    // Has to follow the show: focus() does nothing on a hidden window. With visible false,
    // config.focus has no effect.
    if (config.focus) window->focus();
  }
  return window;
}

WebWindow::~WebWindow() {
  QUARN_MAIN_THREAD_ONLY();
  // Comes first, so that destroying the widget below cannot call on_destroy and report to the host
  // a window that is already being deleted.
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  // Dropped while the announcer, which its callback holds by raw pointer, still exists.
  live_regions_.reset();
  // When GTK destroyed the widget first, on_destroy has set the flag and a second destroy is
  // skipped.
  if (!destroyed_) gtk_widget_destroy(window_.get());
  page_.reset();
}

void WebWindow::show() {
  QUARN_MAIN_THREAD_ONLY();
  gtk_widget_show(window_.get());
  // Set before presenting, so that the focus-in event this leads to finds it.
  read_when_focused_ = true;
  gtk_window_present(toplevel());
}

void WebWindow::focus() {
  QUARN_MAIN_THREAD_ONLY();
  // Presenting would also show a hidden window or restore a minimized one; this and the next check
  // keep focus() from doing either. Use show() to bring back a hidden window.
  if (!gtk_widget_get_visible(window_.get())) return;
  GdkWindow* gdk_window = gtk_widget_get_window(window_.get());
  if (gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED)) return;
  read_when_focused_ = true;
  gtk_window_present_with_time(toplevel(), present_time(window_.get()));
}

void WebWindow::hide() {
  QUARN_MAIN_THREAD_ONLY();
  gtk_widget_hide(window_.get());
}

std::string WebWindow::title() const {
  QUARN_MAIN_THREAD_ONLY();
  const char* title = gtk_window_get_title(toplevel());
  // GTK returns null when no title is set, which a std::string cannot be built from.
  return title ? title : "";
}

std::pair<int, int> WebWindow::inner_size() const {
  QUARN_MAIN_THREAD_ONLY();
  int width = 0;
  int height = 0;
  gtk_window_get_size(toplevel(), &width, &height);
  return {width, height};
}

bool WebWindow::is_visible() const {
  QUARN_MAIN_THREAD_ONLY();
  return gtk_widget_get_visible(window_.get());
}

bool WebWindow::is_focused() const {
  QUARN_MAIN_THREAD_ONLY();
  return gtk_window_is_active(toplevel());
}

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  try {
    auto* window = static_cast<WebWindow*>(self);
    // TRUE stops GTK's default handling, which destroys the window. So the window stays when
    // close_requested returns true and is destroyed when it returns false.
    return window->host_.close_requested(*window) ? TRUE : FALSE;
  } catch (...) {
    return TRUE;  // a handler that failed did not agree to the close
  }
}

gboolean WebWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  try {
    auto* window = static_cast<WebWindow*>(self);
    // Brought forward on request (opened, launched again, back after its tray host left): the
    // state is read out after the window's title.
    if (window->read_when_focused_) {
      // Cleared at once, so one request gives one reading and later focus changes by the user stay
      // quiet.
      window->read_when_focused_ = false;
      window->live_regions_->read_now();
    }
    window->host_.window_event(*window, WindowEvent::Kind::focused);
  } catch (...) {
    // Focus events carry no verdict.
  }
  // FALSE lets GTK's own focus handling run as well.
  return FALSE;
}

gboolean WebWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  try {
    auto* window = static_cast<WebWindow*>(self);
    window->host_.window_event(*window, WindowEvent::Kind::unfocused);
  } catch (...) {
    // As above.
  }
  return FALSE;
}

void WebWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  // Set before the host is told, because the host may delete the window inside that call and the
  // destructor reads the flag. Nothing after the call may touch the window.
  window->destroyed_ = true;
  try {
    window->host_.window_destroyed(*window);  // may delete `window`
  } catch (...) {
    // Nothing to undo.
  }
}

}  // namespace quarn::shell::gtk
