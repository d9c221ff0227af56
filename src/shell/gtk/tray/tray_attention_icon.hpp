#pragma once
// The indicator's attention state: its attention image written next to the normal one, and its
// status following the app's wish (NeedsAttention while wanted, Active otherwise). Every change
// reaches the indicator through the main-thread queue, also one made on the main thread; once this
// is gone, or the queue has stopped, none does. Main thread.
#include <libayatana-appindicator/app-indicator.h>

#include <expected>
#include <memory>
#include <string>

#include "base/result.hpp"
#include "shell/gtk/icon_folder.hpp"
#include "shell/main_thread_queue.hpp"
#include "shell/tray.hpp"

namespace quarn::shell::gtk {

class TrayAttentionIcon {
 public:
  // `indicator` must outlive the result. `description` is what screen readers read for the image.
  // `queue` carries the changes to the main thread.
  [[nodiscard]] static Result<std::unique_ptr<TrayAttentionIcon>> create(
      std::shared_ptr<MainThreadQueue> queue, AppIndicator* indicator, const IconFolder& folder,
      const RgbaImage& image, const std::string& description,
      std::shared_ptr<TrayAttention> attention);
  ~TrayAttentionIcon();
  TrayAttentionIcon(const TrayAttentionIcon&) = delete;
  TrayAttentionIcon& operator=(const TrayAttentionIcon&) = delete;

 private:
  TrayAttentionIcon(std::shared_ptr<TrayAttention> attention, std::shared_ptr<AppIndicator*> target)
      : attention_(std::move(attention)), target_(std::move(target)) {}

  std::shared_ptr<TrayAttention> attention_;
  std::shared_ptr<AppIndicator*> target_;  // queued changes hold it weakly
};

}  // namespace quarn::shell::gtk
