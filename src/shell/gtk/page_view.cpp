#include "shell/gtk/page_view.hpp"

#include <chrono>

#include "shell/gtk/asset_scheme.hpp"
#include "shell/gtk/bridge_script.hpp"
#include "shell/gtk/main_thread_check.hpp"
#include "shell/gtk/messages.hpp"
#include "shell/gtk/task_headroom.hpp"

namespace quarn::shell::gtk {
namespace {

using UserScriptPtr = Owned<WebKitUserScript, webkit_user_script_unref>;

// How often a page waiting for room for its web process looks again.
constexpr guint no_room_pause_ms = 1000;

}  // namespace

PageView::PageView(WebKitWebContext* web_context, MessageHandler on_message)
    : on_message_(std::move(on_message)) {
  QUARN_MAIN_THREAD_ONLY();
  content_ = adopt(webkit_user_content_manager_new());
  // Connect before registering, so no message can arrive unhandled.
  std::string signal = std::string("script-message-with-reply-received::") + bridge_channel;
  g_signal_connect(content_.get(), signal.c_str(), G_CALLBACK(&PageView::on_script_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(),
                                                                         bridge_channel, nullptr);
  // The bridge goes only into the application's own pages.
  const char* const own_pages[] = {asset_uri_pattern, nullptr};
  UserScriptPtr script(webkit_user_script_new(bridge_script(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                              own_pages, nullptr));
  webkit_user_content_manager_add_script(content_.get(), script.get());

  // The pages are a few static files with no animation, video or WebGL: compositing on the GPU
  // only costs memory (measured by bench/run.sh), so it stays off. Everything else is the default.
  auto settings = adopt(webkit_settings_new());
  webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  view_ = adopt_sink(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                                  "user-content-manager", content_.get(),
                                                  "settings", settings.get(), nullptr)));
  key_handback_ = std::make_unique<KeyHandback>(GTK_WIDGET(view_.get()));
  g_signal_connect(view_.get(), "load-changed", G_CALLBACK(&PageView::on_load_changed), this);
  g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(&PageView::on_decide_policy), this);
  g_signal_connect(view_.get(), "create", G_CALLBACK(&PageView::on_create), this);
  g_signal_connect(view_.get(), "web-process-terminated",
                   G_CALLBACK(&PageView::on_web_process_terminated), this);
}

PageView::~PageView() {
  QUARN_MAIN_THREAD_ONLY();
  if (start_source_ != 0) g_source_remove(start_source_);
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  g_signal_handlers_disconnect_by_data(content_.get(), this);
  webkit_user_content_manager_unregister_script_message_handler(content_.get(), bridge_channel);
}

void PageView::load(const std::string& url) {
  QUARN_MAIN_THREAD_ONLY();
  url_ = url;
  process_running_ = true;  // a load starts a web process when none runs
  webkit_web_view_load_uri(view_.get(), url.c_str());
}

void PageView::restart_web_process() {
  QUARN_MAIN_THREAD_ONLY();
  // Without room for a new web process the running one stays: ending it would leave the page
  // blank until the slots come back.
  if (process_running_ && room_for_a_web_process()) {
    webkit_web_view_terminate_web_process(view_.get());
  }
}

// The engine keeps painting the last picture of a web process that ended, and starts no new
// one by itself: the window would show a state nobody confirms any more, and its buttons would
// do nothing.
void PageView::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                         gpointer self) {
  auto* page = static_cast<PageView*>(self);
  page->process_running_ = false;
  page->document_committed_ = false;  // events reach nobody until the new document exists
  gtk_widget_set_opacity(page->widget(), 0.0);
  std::chrono::milliseconds pause{0};
  if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
    pause = page->backoff_.pause_after_end(RestartBackoff::Clock::now());
  }
  if (page->start_source_ != 0) g_source_remove(page->start_source_);
  // From the loop, not from inside the engine's own report of the end.
  page->start_source_ =
      g_timeout_add(static_cast<guint>(pause.count()), &PageView::on_start_due, page);
}

gboolean PageView::on_start_due(gpointer self) {
  auto* page = static_cast<PageView*>(self);
  if (!room_for_a_web_process()) {
    // The engine would end the application if it could not start the new web process: the page
    // stays blank, and the tray and the notices carry the state, until there is room again.
    page->start_source_ = g_timeout_add(no_room_pause_ms, &PageView::on_start_due, page);
    return G_SOURCE_REMOVE;
  }
  page->start_source_ = 0;
  page->start_anew();
  return G_SOURCE_REMOVE;
}

// The page the view showed last, or the one asked for: never anything but our own.
void PageView::start_anew() {
  const char* shown = webkit_web_view_get_uri(view_.get());
  load(shown && is_asset_uri(shown) ? std::string(shown) : url_);
}

void PageView::deliver(const std::string& script) {
  QUARN_MAIN_THREAD_ONLY();
  if (document_committed_) evaluate(script);
}

void PageView::evaluate(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_.get(), script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

gboolean PageView::on_script_message(WebKitUserContentManager*, JSCValue* message,
                                     WebKitScriptMessageReply* reply, gpointer self) {
  auto* page = static_cast<PageView*>(self);
  const char* uri = webkit_web_view_get_uri(page->view_.get());
  if (!uri || !is_asset_uri(uri)) {
    webkit_script_message_reply_return_error_message(reply,
                                                     std::string(messages::foreign_page).c_str());
    return TRUE;
  }
  try {
    page->on_message_(message, reply);
  } catch (...) {
    // The handler answers every message itself; nothing may unwind into WebKit.
  }
  return TRUE;
}

void PageView::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* page = static_cast<PageView*>(self);
  // Until the new document is committed, a script would run in the one being left.
  if (event == WEBKIT_LOAD_STARTED) page->document_committed_ = false;
  if (event == WEBKIT_LOAD_COMMITTED) page->document_committed_ = true;
  // Shown again once the new document has loaded, so the last picture of the old one never is.
  if (event == WEBKIT_LOAD_FINISHED) gtk_widget_set_opacity(page->widget(), 1.0);
}

// Navigations in any frame, to anything but the application's own pages, are dropped: the page
// stays where it is. New windows are never opened.
gboolean PageView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && is_asset_uri(uri)) return FALSE;  // WebKit's own decision: load it
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* PageView::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

}  // namespace quarn::shell::gtk
