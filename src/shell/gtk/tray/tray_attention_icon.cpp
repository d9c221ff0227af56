#include "shell/gtk/tray/tray_attention_icon.hpp"

#include "base/result.hpp"
#include "shell/gtk/main_thread_check.hpp"

namespace quarn::shell::gtk {
namespace {

constexpr const char* attention_icon_name = "tray-attention";  // tray-attention.png

}  // namespace

Result<std::unique_ptr<TrayAttentionIcon>> TrayAttentionIcon::create(
    std::shared_ptr<MainThreadQueue> queue, AppIndicator* indicator, const IconFolder& folder,
    const RgbaImage& image, const std::string& description,
    std::shared_ptr<TrayAttention> attention) {
  QUARN_MAIN_THREAD_ONLY();
  auto written = write_icon(folder, attention_icon_name, image);
  if (!written) return std::unexpected(written.error());
  app_indicator_set_attention_icon_full(indicator, attention_icon_name, description.c_str());

  auto target = std::make_shared<AppIndicator*>(indicator);
  std::unique_ptr<TrayAttentionIcon> icon(new TrayAttentionIcon(std::move(attention), target));
  // Always queued, also on the main thread: the follower runs under the wish's lock, on whichever
  // thread changed it.
  icon->attention_->follow(
      [queue = std::move(queue), weak = std::weak_ptr<AppIndicator*>(target)](bool wanted) {
        (void)queue->enqueue([weak, wanted] {
          if (auto shown = weak.lock()) {
            app_indicator_set_status(
                *shown, wanted ? APP_INDICATOR_STATUS_ATTENTION : APP_INDICATOR_STATUS_ACTIVE);
          }
        });
      });
  return icon;
}

TrayAttentionIcon::~TrayAttentionIcon() {
  QUARN_MAIN_THREAD_ONLY();
  attention_->follow({});
  target_.reset();  // changes still queued find it gone
}

}  // namespace quarn::shell::gtk
