#pragma once
// The web view of one window: loads the window's page from the asset scheme, carries the bridge
// (its user script and its reply channel) and delivers events to the listeners of the document
// it shows. An event that finds no document of ours, or no listener in it, reaches nobody: there
// is no queue and no replay, and a page asks for the state itself when it loads. The view stays
// on the application's own pages: it follows no link or script elsewhere, opens no new window,
// and answers bridge calls only while it shows one of them. The page never outlives its web
// process: when that ends (killed, crashed, out of memory) the view goes blank, and the page is
// loaded anew on a new one, which asks for the state itself as at start-up; one that keeps
// ending is started again after a growing pause (RestartBackoff). Main thread only.
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "shell/gtk/glib_ptr.hpp"
#include "shell/gtk/key_handback.hpp"
#include "shell/gtk/main_thread_check.hpp"
#include "shell/gtk/restart_backoff.hpp"

namespace quarn::shell::gtk {

class PageView {
 public:
  // Called for every message on the bridge channel; the handler answers through `reply`.
  using MessageHandler = std::function<void(JSCValue* message, WebKitScriptMessageReply* reply)>;

  PageView(WebKitWebContext* web_context, MessageHandler on_message);
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  [[nodiscard]] GtkWidget* widget() const {
    QUARN_MAIN_THREAD_ONLY();
    return GTK_WIDGET(view_.get());
  }
  [[nodiscard]] WebKitWebView* view() const {
    QUARN_MAIN_THREAD_ONLY();
    return view_.get();
  }
  [[nodiscard]] WebKitUserContentManager* content() const {
    QUARN_MAIN_THREAD_ONLY();
    return content_.get();
  }

  void load(const std::string& url);
  // Evaluates an event delivery script in the document shown now; before the page's document
  // exists it is dropped.
  void deliver(const std::string& script);
  // Ends the web process and shows the page anew on a new one at once (a web process learns
  // who listens on the accessibility bus only when it starts). Nothing while none runs: the
  // start that is due then is a new one anyway.
  void restart_web_process();

 private:
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer self);
  static gboolean on_start_due(gpointer self);
  void evaluate(const std::string& script);
  void start_anew();

  MessageHandler on_message_;
  ObjectPtr<WebKitUserContentManager> content_;
  ObjectPtr<WebKitWebView> view_;
  std::unique_ptr<KeyHandback> key_handback_;
  std::string url_;                  // the page asked for last
  bool document_committed_ = false;  // the page's document exists, from commit to the next load
  bool process_running_ = false;     // from a load to the end of the web process that serves it
  RestartBackoff backoff_;
  guint start_source_ = 0;  // the pending start of a new web process
};

}  // namespace quarn::shell::gtk
