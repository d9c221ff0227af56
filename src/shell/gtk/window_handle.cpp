#include "shell/gtk/window_handle.hpp"

#include "shell/gtk/web_window.hpp"
#include "shell/messages.hpp"

namespace quarn::shell::gtk {

WindowHandle::WindowHandle(std::string label, std::shared_ptr<MainThreadQueue> queue,
                           WindowDirectory& directory)
    : label_(std::move(label)), queue_(std::move(queue)), directory_(directory) {}

std::expected<void, std::string> WindowHandle::request(void (*action)(WebWindow&)) {
  bool taken = queue_->run_here_or_enqueue([directory = &directory_, label = label_, action] {
    if (WebWindow* window = directory->find_window(label)) action(*window);
  });
  if (!taken) return std::unexpected(std::string(shell::messages::loop_stopped));
  return {};
}

std::expected<void, std::string> WindowHandle::show() {
  return request([](WebWindow& window) { window.show(); });
}

std::expected<void, std::string> WindowHandle::focus() {
  return request([](WebWindow& window) { window.focus(); });
}

std::expected<void, std::string> WindowHandle::hide() {
  return request([](WebWindow& window) { window.hide(); });
}

}  // namespace quarn::shell::gtk
