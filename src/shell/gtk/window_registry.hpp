#pragma once
// The application's web windows by label: creates the configured ones, finds them for window
// handles and the built-in calls, brings them forward, delivers event scripts to their pages,
// and forgets a window once it is destroyed. Main thread, but `contains`, which any thread may
// ask.
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "shell/context.hpp"
#include "shell/core/page_route.hpp"
#include "shell/gtk/web_window.hpp"
#include "shell/gtk/window_handle.hpp"

namespace quarn::shell::gtk {

class WindowRegistry final : public WindowDirectory {
 public:
  WindowRegistry() = default;
  WindowRegistry(const WindowRegistry&) = delete;
  WindowRegistry& operator=(const WindowRegistry&) = delete;

  // Creates each configured window marked `create`, in order; `host` hears of them.
  [[nodiscard]] Result<void> create(const std::vector<WindowConfig>& configs,
                                    WebKitWebContext* web_context, WindowHost& host);
  // Any thread: whether a live window has this label.
  [[nodiscard]] bool contains(std::string_view label) const;
  [[nodiscard]] WebWindow* find_window(std::string_view label) override;
  [[nodiscard]] std::optional<WindowFacts> facts(std::string_view label);
  [[nodiscard]] std::vector<std::string> labels() const;
  [[nodiscard]] bool owns_view(WebKitWebView* view) const;

  // Shown, then focused, as the tray's "open" does.
  void bring_forward();
  // Evaluates `script` in the page of the window `label`, or of every window.
  void deliver(const std::optional<std::string>& label, const std::string& script);

  // The window is gone: forgets (and deletes) it.
  void forget(std::string_view label);
  void clear();

 private:
  std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows_;
  // Labels of live windows, for look-ups from any thread.
  mutable std::mutex labels_mutex_;
  std::set<std::string, std::less<>> labels_;
};

}  // namespace quarn::shell::gtk
