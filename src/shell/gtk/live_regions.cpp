/*
 * Carries the text of a page's live regions from the web process to a native handler. The
 * constructor opens a script message channel and injects a script into asset pages; the script's
 * observer gathers the regions of one batch in a set, so several changes in one region yield one
 * text, and posts an array of strings. on_message turns that array into a vector for the handler.
 * read_now goes the other way: it calls a function the script left on the window, and the answer
 * comes back over the same channel, not as a return value.
 */
#include "shell/gtk/live_regions.hpp"

#include "shell/gtk/asset_scheme.hpp"
#include "shell/gtk/glib_ptr.hpp"
#include "shell/gtk/main_thread_check.hpp"

namespace quarn::shell::gtk {
namespace {

using UserScriptPtr = Owned<WebKitUserScript, webkit_user_script_unref>;

// Watching starts once the document is parsed: the texts a page is built with are not news.
// The changes of one task arrive as one batch, so a headline and an alert that change together
// are posted together and read as one announcement.
constexpr const char* script = R"js((() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.quarnLiveRegions;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const regions = '[aria-live]:not([aria-live="off"]), [role="status"], [role="alert"], [role="log"]';
  const texts_of = (found) => Array.from(found)
    .sort((a, b) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1))
    .map((region) => region.textContent.trim())
    .filter((text) => text !== '');
  const hidden = (region) => region.closest('[aria-hidden="true"]') !== null;
  const send = (texts) => {
    if (texts.length > 0) post(texts);
  };
  const changed = (records) => {
    const found = new Set();
    for (const record of records) {
      const node = record.target.nodeType === Node.ELEMENT_NODE
        ? record.target : record.target.parentElement;
      const region = node && node.closest(regions);
      if (region && !hidden(region)) found.add(region);
    }
    send(texts_of(found));
  };
  // For a window that has just been brought forward: the keyboard starts again from the top of
  // the page (Tab goes to its first usable control), and the regions say what they say now.
  const read = () => {
    // A blur alone leaves the next Tab's starting point where the focus was: the body holds the
    // focus instead until the focus moves on, and is not focusable after that.
    const body = document.body;
    if (body && document.activeElement !== body) {
      body.tabIndex = -1;
      body.addEventListener('blur', () => body.removeAttribute('tabindex'), { once: true });
      body.focus({ preventScroll: true });
    }
    send(texts_of(Array.from(document.querySelectorAll(regions)).filter((region) => !hidden(region))));
  };
  Object.defineProperty(window, '__quarnReadLiveRegions', { value: read });
  const watch = () => new MutationObserver(changed).observe(document.documentElement,
    { subtree: true, childList: true, characterData: true });
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', watch);
  else watch();
})();
)js";

// Copies a posted array into native strings, skipping whatever is not a non-empty string:
// ["Saved", 3, ""] gives {"Saved"}. A value that is no array gives an empty vector, which
// on_message drops.
std::vector<std::string> strings_of(JSCValue* list) {
  std::vector<std::string> texts;
  if (!jsc_value_is_array(list)) return texts;
  // Each property read hands back a new reference, so it is adopted here and for every item in the
  // loop.
  auto length = adopt(jsc_value_object_get_property(list, "length"));
  int count = jsc_value_to_int32(length.get());
  for (int i = 0; i < count; ++i) {
    auto item = adopt(jsc_value_object_get_property_at_index(list, static_cast<guint>(i)));
    if (!jsc_value_is_string(item.get())) continue;
    CharPtr text(jsc_value_to_string(item.get()));
    if (text && *text) texts.emplace_back(text.get());
  }
  return texts;
}

// The guard makes this a no-op in a document where the script did not run or returned early for
// want of the channel.
constexpr const char* read_script =
    "window.__quarnReadLiveRegions && window.__quarnReadLiveRegions();";

}  // namespace

LiveRegions::LiveRegions(WebKitUserContentManager* content, WebKitWebView* view, Handler on_change)
    : content_(content), view_(view), on_change_(std::move(on_change)) {
  QUARN_MAIN_THREAD_ONLY();
  std::string signal = std::string("script-message-received::") + live_region_channel;
  // Connected before the channel is registered, so a message cannot arrive unheard. The raw
  // pointer to this object stays in the signal until the destructor disconnects it.
  g_signal_connect(content_, signal.c_str(), G_CALLBACK(&LiveRegions::on_message), this);
  webkit_user_content_manager_register_script_message_handler(content_, live_region_channel);
  const char* const own_pages[] = {asset_uri_pattern, nullptr};
  // At document start the page is still loading, so the script normally defers its observer to
  // DOMContentLoaded. Regions inside subframes are not watched.
  UserScriptPtr user_script(webkit_user_script_new(script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                   own_pages, nullptr));
  // The content manager holds its own reference, so ours may go when the constructor returns.
  webkit_user_content_manager_add_script(content_, user_script.get());
}

LiveRegions::~LiveRegions() {
  QUARN_MAIN_THREAD_ONLY();
  // Without this, a later message would reach on_message with a dangling pointer.
  g_signal_handlers_disconnect_by_data(content_, this);
  webkit_user_content_manager_unregister_script_message_handler(content_, live_region_channel);
}

void LiveRegions::read_now() {
  QUARN_MAIN_THREAD_ONLY();
  const char* uri = webkit_web_view_get_uri(view_);
  // The address is null until something is loaded; then, or on a foreign page, nothing is run.
  if (!uri || !is_asset_uri(uri)) return;
  webkit_web_view_evaluate_javascript(view_, read_script, -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

void LiveRegions::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                             gpointer self) {
  auto* regions = static_cast<LiveRegions*>(self);
  const char* uri = webkit_web_view_get_uri(regions->view_);
  if (!uri || !is_asset_uri(uri)) return;  // only our own pages speak through the window
  // The value is borrowed from the result, so it is not adopted.
  std::vector<std::string> texts = strings_of(webkit_javascript_result_get_js_value(result));
  // Keeps the handler's promise of a non-empty list even when the page posts something unusable.
  if (texts.empty()) return;
  try {
    // An empty handler throws std::bad_function_call, which is swallowed here too.
    regions->on_change_(texts);
  } catch (...) {
    // Nothing may unwind into WebKit; a lost announcement changes no state.
  }
}

}  // namespace quarn::shell::gtk
