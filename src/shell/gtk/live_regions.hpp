#pragma once
// The page's live regions, followed natively: the web engine tells assistive technology nothing
// when a live region's text changes, so a user script watches the regions (aria-live other than
// "off", and the roles status, alert and log, whose changes a screen reader would speak) and
// posts the new texts of those that changed together, in document order, to the native side.
// Only the application's own pages are heard. Main thread only.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

namespace quarn::shell::gtk {

// The script message channel the live-region script posts to.
inline constexpr const char* live_region_channel = "quarnLiveRegions";

class LiveRegions {
 public:
  // Gets the non-empty texts of the regions that changed together, never an empty list.
  using Handler = std::function<void(const std::vector<std::string>& texts)>;

  // Adds the script and the channel to `content` (before the view loads a page); `view` shows
  // the pages whose messages are heard. Both must outlive this object.
  LiveRegions(WebKitUserContentManager* content, WebKitWebView* view, Handler on_change);
  ~LiveRegions();
  LiveRegions(const LiveRegions&) = delete;
  LiveRegions& operator=(const LiveRegions&) = delete;

  // For a window brought forward: the page's focus goes back to its start, so Tab reaches its
  // first usable control, and the page posts what its regions say now, as it posts a change, so
  // a screen reader reads the state along with the window.
  void read_now();

 private:
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);

  WebKitUserContentManager* content_;
  WebKitWebView* view_;
  Handler on_change_;
};

}  // namespace quarn::shell::gtk
