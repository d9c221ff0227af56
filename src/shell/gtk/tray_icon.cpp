#include "shell/gtk/tray_icon.hpp"

#include "shell/gtk/messages.hpp"
#include "shell/gtk/tray_host.hpp"

namespace quarn::shell::gtk {
namespace {

constexpr const char* icon_name = "tray-icon";  // the file tray-icon.png in the private folder

bool image_matches_size(const RgbaImage& image) {
  return image.width > 0 && image.height > 0 &&
         image.pixels.size() ==
             static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4;
}

}  // namespace

TrayIcon::TrayIcon(IconFolder folder, std::shared_ptr<GtkMenuImpl> menu)
    : folder_(std::move(folder)), menu_(std::move(menu)) {}

std::expected<std::unique_ptr<TrayIcon>, std::string> TrayIcon::create(TrayIconOptions options) {
  if (options.id.empty()) return std::unexpected(std::string(messages::tray_without_id));
  if (!image_matches_size(options.image)) return std::unexpected(std::string(messages::bad_image));
  auto menu = std::dynamic_pointer_cast<GtkMenuImpl>(options.menu);
  if (!menu) return std::unexpected(std::string(messages::foreign_menu));
  // Checked before anything is made, so a failure leaves no indicator behind.
  if (!tray_host_available()) return std::unexpected(std::string(messages::no_tray_host));

  auto folder = IconFolder::create();
  if (!folder) return std::unexpected(folder.error());
  auto written = write_png(folder->path() / (std::string(icon_name) + ".png"), options.image);
  if (!written) return std::unexpected(written.error());

  std::unique_ptr<TrayIcon> icon(new TrayIcon(std::move(*folder), menu));
  icon->indicator_ = adopt(app_indicator_new_with_path(options.id.c_str(), icon_name,
                                                       APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                       icon->folder_.path().c_str()));
  AppIndicator* indicator = icon->indicator_.get();
  // The indicator's title is what tray hosts show as its tooltip; screen readers read the
  // icon's description.
  app_indicator_set_title(indicator, options.tooltip.c_str());
  app_indicator_set_icon_full(indicator, icon_name, options.tooltip.c_str());
  app_indicator_set_menu(indicator, GTK_MENU(menu->widget()));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  if (options.attention) {
    auto attention = TrayAttentionIcon::create(indicator, icon->folder_, options.attention_image,
                                               options.tooltip, options.attention);
    if (!attention) return std::unexpected(attention.error());
    icon->attention_ = std::move(*attention);
  }
  // Hosts open an indicator's menu on a primary click (it exports itself as a menu), which is
  // what `menu_on_left_click` asks for; the icon itself has no click of its own.
  menu->on_click(std::move(options.on_menu_click));
  // The library may never register the item with the watcher (see tray_registration.hpp).
  icon->registration_ = std::make_unique<TrayRegistration>(indicator_item_path(options.id));
  return icon;
}

TrayIcon::~TrayIcon() {
  registration_.reset();  // nothing may register the item once it goes
  attention_.reset();     // nor change its status
  if (indicator_) app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_PASSIVE);
  indicator_.reset();  // unregisters it from the tray host, before its image goes
}

}  // namespace quarn::shell::gtk
