#pragma once
// The indicator's attention state: its attention image written next to the normal one, and its
// status following the app's wish (NeedsAttention while wanted, Active otherwise). Changes made on
// other threads reach the indicator on the main loop; once this is gone, none does. Main thread.
#include <libayatana-appindicator/app-indicator.h>

#include <expected>
#include <memory>
#include <string>

#include "base/result.hpp"
#include "shell/gtk/icon_folder.hpp"
#include "shell/tray.hpp"

namespace quarn::shell::gtk {

class TrayAttentionIcon {
 public:
  // `indicator` must outlive the result. `description` is what screen readers read for the image.
  [[nodiscard]] static Result<std::unique_ptr<TrayAttentionIcon>> create(
      AppIndicator* indicator, const IconFolder& folder, const RgbaImage& image,
      const std::string& description, std::shared_ptr<TrayAttention> attention);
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
