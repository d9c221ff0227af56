#pragma once
// One window of the configuration: a GTK toplevel holding the window's page view. It tells its
// host about close requests, focus changes, bridge messages and its own destruction, and speaks
// its page's live regions to assistive technology. Main thread.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <memory>
#include <string>
#include <utility>

#include "base/result.hpp"
#include "shell/context.hpp"
#include "shell/events.hpp"
#include "shell/gtk/announcer.hpp"
#include "shell/gtk/glib_ptr.hpp"
#include "shell/gtk/live_regions.hpp"
#include "shell/gtk/main_thread_check.hpp"
#include "shell/gtk/page_view.hpp"
#include "shell/gtk/text_scale_fit.hpp"

namespace quarn::shell::gtk {

class WebWindow;

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // Returns the handlers' verdict: true keeps the window.
  virtual bool close_requested(WebWindow& window) = 0;
  virtual void window_event(WebWindow& window, WindowEvent::Kind kind) = 0;
  virtual void page_message(WebWindow& window, JSCValue* message,
                            WebKitScriptMessageReply* reply) = 0;
  // The toplevel is gone (its close was not refused). The host may delete the window here.
  virtual void window_destroyed(WebWindow& window) = 0;
};

class WebWindow {
 public:
  // Builds the window and starts loading its page; shows it when the configuration says so.
  [[nodiscard]] static Result<std::unique_ptr<WebWindow>> create(const WindowConfig& config,
                                                                 WebKitWebContext* web_context,
                                                                 WindowHost& host);
  // Destroys the toplevel without telling the host.
  ~WebWindow();
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  [[nodiscard]] const std::string& label() const { return label_; }
  [[nodiscard]] WebKitWebView* view() const { return page_->view(); }
  [[nodiscard]] GtkWindow* toplevel() const {
    QUARN_MAIN_THREAD_ONLY();
    return GTK_WINDOW(window_.get());
  }
  [[nodiscard]] PageView& page() {
    QUARN_MAIN_THREAD_ONLY();
    return *page_;
  }

  // Once the window has the focus after either, its page's live regions are read out and the
  // page's focus goes back to its start (see LiveRegions::read_now).
  void show();
  void focus();  // when visible and not minimized
  void hide();

  [[nodiscard]] std::string title() const;
  [[nodiscard]] std::pair<int, int> inner_size() const;
  [[nodiscard]] bool is_visible() const;
  [[nodiscard]] bool is_focused() const;

 private:
  WebWindow(std::string label, WindowHost& host);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);

  std::string label_;
  WindowHost& host_;
  ObjectPtr<GtkWidget> window_;
  std::unique_ptr<TextScaleFit> fit_;  // after window_: disconnects while the window is there
  std::unique_ptr<PageView> page_;
  std::unique_ptr<Announcer> announcer_;
  std::unique_ptr<LiveRegions> live_regions_;  // speaks through announcer_
  bool destroyed_ = false;
  bool read_when_focused_ = false;  // show() or focus() asked; the next focus-in reads the page
};

}  // namespace quarn::shell::gtk
