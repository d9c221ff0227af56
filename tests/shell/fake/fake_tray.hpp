#pragma once
// Menu items, menus and the tray icon of the fake shell. An item's text changes on the main
// thread, and set_text waits for it as the real shell's does; every text it was given is kept.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "fake/recorder.hpp"
#include "shell/main_thread_queue.hpp"
#include "shell/tray.hpp"

namespace quarn::shell::fake {

class FakeMenuItem final : public MenuItem {
 public:
  FakeMenuItem(std::shared_ptr<MainThreadQueue> queue, std::string id, std::string text,
               bool enabled);

  [[nodiscard]] const std::string& id() const override { return id_; }
  Result<void> set_text(std::string text) override;

  [[nodiscard]] std::string text() const;
  [[nodiscard]] bool enabled() const { return enabled_; }
  // Texts given by set_text, in order; the text it was created with is not among them.
  [[nodiscard]] const Recorder<std::string>& text_changes() const { return changes_; }

 private:
  std::shared_ptr<MainThreadQueue> queue_;
  std::string id_;
  bool enabled_;
  mutable std::mutex mutex_;
  std::string text_;
  Recorder<std::string> changes_;
};

class FakeMenu final : public Menu {
 public:
  explicit FakeMenu(std::vector<std::shared_ptr<MenuItem>> items) : items_(std::move(items)) {}
  [[nodiscard]] const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }
  [[nodiscard]] std::shared_ptr<FakeMenuItem> item(std::string_view id) const;

 private:
  std::vector<std::shared_ptr<MenuItem>> items_;
};

}  // namespace quarn::shell::fake
