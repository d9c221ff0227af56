#include "shell/gtk/tray/tray_icon.hpp"

#include "base/result.hpp"
#include "shell/gtk/library_notices.hpp"
#include "shell/gtk/main_thread_check.hpp"
#include "shell/gtk/messages.hpp"
#include "shell/gtk/tray/tray_fallback.hpp"

namespace quarn::shell::gtk {
namespace {

constexpr const char* icon_name = "tray-icon";  // the file tray-icon.png in the private folder

}  // namespace

TrayIcon::TrayIcon(AppHandle& app, IconFolder folder, std::shared_ptr<MenuHandle> menu,
                   TrayPresenceHandler on_presence)
    : app_(app),
      folder_(std::move(folder)),
      menu_(std::move(menu)),
      on_presence_(std::move(on_presence)) {}

Result<std::unique_ptr<TrayIcon>> TrayIcon::create(AppHandle& app, TrayIconOptions options) {
  QUARN_MAIN_THREAD_ONLY();
  if (options.id.empty()) return fail(messages::tray_without_id);
  auto menu = std::dynamic_pointer_cast<MenuHandle>(options.menu);
  if (!menu) return fail(messages::foreign_menu);
  auto folder = IconFolder::create();
  if (!folder) return std::unexpected(folder.error());
  auto written = write_icon(*folder, icon_name, options.image);
  if (!written) return std::unexpected(written.error());

  use_own_tray_fallback();
  drop_indicator_deprecation_notice();
  std::unique_ptr<TrayIcon> icon(
      new TrayIcon(app, std::move(*folder), menu, std::move(options.on_presence)));
  // Newer releases of the indicator library (0.5.94, Debian 13) mark this constructor deprecated
  // without a replacement that older ones have; it works the same on both.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  icon->indicator_ = adopt(app_indicator_new_with_path(options.id.c_str(), icon_name,
                                                       APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                       icon->folder_.path().c_str()));
  G_GNUC_END_IGNORE_DEPRECATIONS
  AppIndicator* indicator = icon->indicator_.get();
  set_fallback_image(indicator, icon_file(icon->folder_.path(), icon_name));
  // The indicator's title is what tray hosts show as its tooltip; screen readers read the
  // icon's description.
  app_indicator_set_title(indicator, options.tooltip.c_str());
  app_indicator_set_icon_full(indicator, icon_name, options.tooltip.c_str());
  app_indicator_set_menu(indicator, GTK_MENU(menu->widget()));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  if (options.attention) {
    // The attention state is an extra: without its image the icon works as ever, only never asks
    // for attention.
    auto attention =
        TrayAttentionIcon::create(menu->queue(), indicator, icon->folder_, options.attention_image,
                                  options.tooltip, options.attention);
    if (attention) icon->attention_ = std::move(*attention);
  }
  // Hosts open an indicator's menu on a primary click (it exports itself as a menu), which is
  // what `menu_on_left_click` asks for; the icon itself has no click of its own.
  menu->on_click(std::move(options.on_menu_click));
  icon->start_following(indicator_item_path(options.id));
  return icon;
}

void TrayIcon::start_following(std::string item_path) {
  item_path_ = std::move(item_path);
  xembed_ = std::make_unique<XembedTrayWatch>([this](bool owned) {
    facts_.xembed_manager = owned;
    report();
  });
  facts_.xembed_manager = xembed_->owned();
  // The first report waits for the bus to say whether a watcher exists: until then nothing is
  // reported, and the app treats the tray as absent.
  watcher_ =
      std::make_unique<TrayWatcher>([this](const WatcherState& state) { watcher_changed(state); });
}

void TrayIcon::watcher_changed(const WatcherState& state) {
  if (state.owner != watcher_owner_) {
    // A new watcher (or none): the item is listed by none yet. The library registers with a
    // watcher that appears, but may not (see tray_registration.hpp), so each gets a check.
    watcher_owner_ = state.owner;
    facts_.item_listed = false;
    registration_.reset();
    if (!state.owner.empty()) {
      registration_ =
          std::make_unique<TrayRegistration>(item_path_, [this](TrayRegistration::Outcome outcome) {
            facts_.item_listed = outcome == TrayRegistration::Outcome::found ||
                                 outcome == TrayRegistration::Outcome::registered;
            report();
            // The watcher has just answered: a host state it could not give before is current.
            watcher_->refresh();
          });
    }
  }
  watcher_known_ = true;
  facts_.watcher_owned = !state.owner.empty();
  facts_.host_registered = state.host_registered;
  facts_.host_name_owned = state.host_name_owned;
  facts_.host_name_seen = state.host_name_seen;
  facts_.watcher_apart = state.watcher_apart;
  report();
}

void TrayIcon::report() {
  if (!watcher_known_) return;
  bool shown = tray_shows_icon(facts_);
  if (reported_ == shown) return;
  reported_ = shown;
  if (on_presence_) on_presence_(app_, shown);
}

TrayIcon::~TrayIcon() {
  QUARN_MAIN_THREAD_ONLY();
  // Nothing may register the item, report presence or change its status once it goes.
  watcher_.reset();
  xembed_.reset();
  registration_.reset();
  attention_.reset();
  if (indicator_) app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_PASSIVE);
  indicator_.reset();  // unregisters it from the tray host, before its image goes
}

}  // namespace quarn::shell::gtk
