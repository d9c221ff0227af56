/*
 * Keeps two collections in step: a map that owns the windows, used without a lock on the main
 * thread, and a mutex-guarded set of their labels, which lets `contains` answer without touching
 * the map. A label enters the set before its window enters the map and leaves it first, so the two
 * can differ for a moment.
 */
#include "shell/gtk/window_registry.hpp"

#include "base/result.hpp"
#include "shell/gtk/main_thread_check.hpp"
#include "shell/gtk/messages.hpp"

namespace quarn::shell::gtk {

Result<void> WindowRegistry::create(const std::vector<WindowConfig>& configs,
                                    WebKitWebContext* web_context, WindowHost& host) {
  QUARN_MAIN_THREAD_ONLY();
  for (const auto& config : configs) {
    if (!config.create) continue;  // the core has checked the labels and sizes
    auto window = WebWindow::create(config, web_context, host);
    // Stops at the first failure: with three configurations marked `create` and a failing second,
    // the first window stays registered and the third is not tried.
    if (!window) return std::unexpected(window.error());
    {
      std::lock_guard lock(labels_mutex_);
      labels_.insert(config.label);
    }
    windows_.emplace(config.label, std::move(*window));
  }
  return {};
}

bool WindowRegistry::contains(std::string_view label) const {
  std::lock_guard lock(labels_mutex_);
  return labels_.contains(label);
}

WebWindow* WindowRegistry::find_window(std::string_view label) {
  QUARN_MAIN_THREAD_ONLY();
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::optional<WindowFacts> WindowRegistry::facts(std::string_view label) {
  QUARN_MAIN_THREAD_ONLY();
  WebWindow* window = find_window(label);
  if (!window) return std::nullopt;
  auto [width, height] = window->inner_size();
  return WindowFacts{window->title(), width, height, window->is_visible(), window->is_focused()};
}

std::vector<std::string> WindowRegistry::labels() const {
  QUARN_MAIN_THREAD_ONLY();
  std::vector<std::string> labels;
  for (const auto& [label, window] : windows_) labels.push_back(label);
  return labels;
}

bool WindowRegistry::owns_view(WebKitWebView* view) const {
  QUARN_MAIN_THREAD_ONLY();
  for (const auto& [label, window] : windows_) {
    if (window->view() == view) return true;
  }
  return false;
}

void WindowRegistry::bring_forward() {
  QUARN_MAIN_THREAD_ONLY();
  for (auto& [label, window] : windows_) {
    // Showing comes first, as focus needs a visible window. The map runs in label order, so of "a"
    // and "b", "b" asks for focus last.
    window->show();
    window->focus();
  }
}

// A label that no window has drops the script silently.
void WindowRegistry::deliver(const std::optional<std::string>& label, const std::string& script) {
  QUARN_MAIN_THREAD_ONLY();
  if (!label) {
    for (auto& [name, window] : windows_) window->page().deliver(script);
  } else if (WebWindow* window = find_window(*label)) {
    window->page().deliver(script);
  }
}

void WindowRegistry::forget(std::string_view label) {
  QUARN_MAIN_THREAD_ONLY();
  {
    std::lock_guard lock(labels_mutex_);
    labels_.erase(std::string(label));
  }
  // `label` may view the deleted window's own string, so nothing may read it after the erase.
  if (auto it = windows_.find(label); it != windows_.end()) windows_.erase(it);
}

void WindowRegistry::clear() {
  QUARN_MAIN_THREAD_ONLY();
  {
    std::lock_guard lock(labels_mutex_);
    labels_.clear();
  }
  windows_.clear();
}

}  // namespace quarn::shell::gtk
