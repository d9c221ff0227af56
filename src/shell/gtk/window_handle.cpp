#include "shell/gtk/window_handle.hpp"

#include "shell/gtk/messages.hpp"
#include "shell/gtk/web_window.hpp"

namespace quarn::shell::gtk {

WindowHandle::WindowHandle(std::string label, std::shared_ptr<MainLoop> loop,
                           WindowDirectory& directory)
    : label_(std::move(label)), loop_(std::move(loop)), directory_(directory) {}

std::expected<void, std::string> WindowHandle::request(void (*action)(WebWindow&)) {
  bool taken = loop_->post([directory = &directory_, label = label_, action] {
    if (WebWindow* window = directory->find_window(label)) action(*window);
  });
  if (!taken) return std::unexpected(std::string(messages::loop_stopped));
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
