#pragma once
// The web view of one window: loads the window's page from the asset scheme, carries the bridge
// (its user script and its reply channel) and delivers events to the page, holding them until
// the page has finished loading. The view stays on the application's own pages: it follows no
// link or script elsewhere, opens no new window, and answers bridge calls only while it shows
// one of them. Main thread only.
#include <deque>
#include <functional>
#include <string>

#include <webkit2/webkit2.h>

#include "shell/gtk/glib_ptr.hpp"

namespace quarn::shell::gtk {

class PageView {
 public:
  // Called for every message on the bridge channel; the handler answers through `reply`.
  using MessageHandler = std::function<void(JSCValue* message, WebKitScriptMessageReply* reply)>;

  PageView(WebKitWebContext* web_context, MessageHandler on_message);
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  [[nodiscard]] GtkWidget* widget() const { return GTK_WIDGET(view_.get()); }
  [[nodiscard]] WebKitWebView* view() const { return view_.get(); }

  void load(const std::string& url);
  // Evaluates an event delivery script now, or queues it until the page has loaded.
  void deliver(std::string script);

 private:
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  void evaluate(const std::string& script);

  MessageHandler on_message_;
  ObjectPtr<WebKitUserContentManager> content_;
  ObjectPtr<WebKitWebView> view_;
  bool loaded_ = false;
  std::deque<std::string> waiting_;
};

}  // namespace quarn::shell::gtk
