#pragma once
// The Window handle the application code holds: it names a window by its label and hands each
// request to the main loop, where the window is looked up afresh (a destroyed window ignores
// requests). Any thread.
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "shell/main_thread_queue.hpp"
#include "shell/window.hpp"

namespace quarn::shell::gtk {

class WebWindow;

// Finds live windows by label. Main thread.
class WindowDirectory {
 public:
  virtual ~WindowDirectory() = default;
  [[nodiscard]] virtual WebWindow* find_window(std::string_view label) = 0;
};

class WindowHandle final : public Window {
 public:
  // `directory` must stay valid while `queue` takes work.
  WindowHandle(std::string label, std::shared_ptr<MainThreadQueue> queue,
               WindowDirectory& directory);

  [[nodiscard]] const std::string& label() const override { return label_; }
  Result<void> show() override;
  Result<void> focus() override;
  Result<void> hide() override;

 private:
  Result<void> request(void (*action)(WebWindow&));

  std::string label_;
  std::shared_ptr<MainThreadQueue> queue_;
  WindowDirectory& directory_;
};

}  // namespace quarn::shell::gtk
