/*
 * Writes the attention image, hands its name to the indicator and then turns each change of the
 * wish into a queued main loop call. The call carries a weak pointer to a token that the icon
 * object owns, so a change that runs after the icon's destruction does nothing.
 */
#include "shell/gtk/tray_attention_icon.hpp"

#include "base/result.hpp"

namespace quarn::shell::gtk {
namespace {

constexpr const char* attention_icon_name = "tray-attention";  // tray-attention.png

struct Change {
  std::weak_ptr<AppIndicator*> indicator;
  bool wanted;
};

// Always through the loop, also on the main thread: the wish may come from any thread.
gboolean apply(gpointer data) {
  auto* change = static_cast<Change*>(data);
  if (auto indicator = change->indicator.lock()) {
    app_indicator_set_status(
        *indicator, change->wanted ? APP_INDICATOR_STATUS_ATTENTION : APP_INDICATOR_STATUS_ACTIVE);
  }
  return G_SOURCE_REMOVE;
}

// GLib calls this when the source is removed, whether or not apply ran, so each Change is freed
// once.
void forget(gpointer data) { delete static_cast<Change*>(data); }

}  // namespace

Result<std::unique_ptr<TrayAttentionIcon>> TrayAttentionIcon::create(
    AppIndicator* indicator, const IconFolder& folder, const RgbaImage& image,
    const std::string& description, std::shared_ptr<TrayAttention> attention) {
  auto written = write_icon(folder, attention_icon_name, image);
  if (!written) return std::unexpected(written.error());
  app_indicator_set_attention_icon_full(indicator, attention_icon_name, description.c_str());

  // The shared pointer owns only this copy of the pointer, not the indicator: it serves to show
  // that the icon still exists.
  auto target = std::make_shared<AppIndicator*>(indicator);
  std::unique_ptr<TrayAttentionIcon> icon(new TrayAttentionIcon(std::move(attention), target));
  icon->attention_->follow([weak = std::weak_ptr<AppIndicator*>(target)](bool wanted) {
    g_idle_add_full(G_PRIORITY_DEFAULT, apply, new Change{weak, wanted}, forget);
  });
  return icon;
}

TrayAttentionIcon::~TrayAttentionIcon() {
  // Following is replaced first, so that no new change is queued for a token about to go.
  attention_->follow({});
  target_.reset();  // changes still queued find it gone
}

}  // namespace quarn::shell::gtk
