/*
 * Turns show, focus and hide into captureless actions that one helper sends through the queue.
 * Success means that the queue took the work, not that a window was found.
 */
#include "shell/gtk/window_handle.hpp"

#include "base/result.hpp"
#include "shell/gtk/web_window.hpp"
#include "shell/messages.hpp"

namespace quarn::shell::gtk {

WindowHandle::WindowHandle(std::string label, std::shared_ptr<MainThreadQueue> queue,
                           WindowDirectory& directory)
    : label_(std::move(label)), queue_(std::move(queue)), directory_(directory) {}

Result<void> WindowHandle::request(void (*action)(WebWindow&)) {
  // The label is copied because queued work can outlive this handle; the directory is captured by
  // address, hence its lifetime rule.
  bool taken = queue_->run_here_or_enqueue([directory = &directory_, label = label_, action] {
    if (WebWindow* window = directory->find_window(label)) action(*window);
  });
  if (!taken) return fail(shell::messages::loop_stopped);
  return {};
}

Result<void> WindowHandle::show() {
  return request([](WebWindow& window) { window.show(); });
}

Result<void> WindowHandle::focus() {
  return request([](WebWindow& window) { window.focus(); });
}

Result<void> WindowHandle::hide() {
  return request([](WebWindow& window) { window.hide(); });
}

}  // namespace quarn::shell::gtk
