#pragma once
// The tray icon: an Ayatana AppIndicator with a GTK menu, its image written to a private folder
// (the indicator takes icons by name from a folder, not from memory). Created whether or not a
// tray host exists now: it follows the StatusNotifierWatcher and the XEmbed tray selection as
// they come and go, makes sure each new watcher lists the item, and reports through the options'
// presence handler whether a host shows it. Removing it unregisters the indicator and deletes
// the folder. Main thread.
#include <libayatana-appindicator/app-indicator.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "shell/gtk/glib_ptr.hpp"
#include "shell/gtk/icon_folder.hpp"
#include "shell/gtk/tray/tray_attention_icon.hpp"
#include "shell/gtk/tray/tray_menu.hpp"
#include "shell/gtk/tray/tray_presence.hpp"
#include "shell/gtk/tray/tray_registration.hpp"
#include "shell/gtk/tray/tray_watcher.hpp"
#include "shell/gtk/tray/tray_xembed.hpp"

namespace quarn::shell::gtk {

class TrayIcon {
 public:
  // `app` is handed to the presence handler and must outlive the icon.
  [[nodiscard]] static Result<std::unique_ptr<TrayIcon>> create(AppHandle& app,
                                                                TrayIconOptions options);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

 private:
  TrayIcon(AppHandle& app, IconFolder folder, std::shared_ptr<MenuHandle> menu,
           TrayPresenceHandler on_presence);
  void start_following(std::string item_path);
  void watcher_changed(const WatcherState& state);
  void report();

  AppHandle& app_;
  IconFolder folder_;
  std::shared_ptr<MenuHandle> menu_;
  TrayPresenceHandler on_presence_;
  ObjectPtr<AppIndicator> indicator_;
  std::string item_path_;
  std::string watcher_owner_;
  TrayFacts facts_;
  bool watcher_known_ = false;    // nothing is reported before the bus said whether one exists
  std::optional<bool> reported_;  // the last presence reported
  // Declared last, so they go first: no callback reaches a half-destroyed icon.
  std::unique_ptr<TrayRegistration> registration_;  // for the current watcher
  std::unique_ptr<XembedTrayWatch> xembed_;
  std::unique_ptr<TrayWatcher> watcher_;
  std::unique_ptr<TrayAttentionIcon> attention_;
};

}  // namespace quarn::shell::gtk
