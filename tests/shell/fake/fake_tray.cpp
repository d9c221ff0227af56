/*
 * Changes an item's text in a task on the main-thread queue that the caller waits for, and finds a
 * menu's items by id.
 */
#include "fake/fake_tray.hpp"

#include "base/result.hpp"
#include "shell/messages.hpp"

namespace quarn::shell::fake {

FakeMenuItem::FakeMenuItem(std::shared_ptr<MainThreadQueue> queue, std::string id, std::string text,
                           bool enabled)
    : queue_(std::move(queue)), id_(std::move(id)), enabled_(enabled), text_(std::move(text)) {}

Result<void> FakeMenuItem::set_text(std::string text) {
  // Capturing text by reference works because this call waits for the task. If the task did not
  // run, the old text stays.
  bool ran = queue_->run_and_wait([this, &text] {
    {
      std::lock_guard lock(mutex_);
      text_ = text;
    }
    changes_.add(text);
  });
  if (!ran) return fail(messages::loop_stopped);
  return {};
}

std::string FakeMenuItem::text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

std::shared_ptr<FakeMenuItem> FakeMenu::item(std::string_view id) const {
  for (const auto& item : items_) {
    if (item->id() == id) return std::dynamic_pointer_cast<FakeMenuItem>(item);
  }
  return nullptr;
}

}  // namespace quarn::shell::fake
