#pragma once
// The tray icon: an Ayatana AppIndicator with a GTK menu, its image written to a private folder
// (the indicator takes icons by name from a folder, not from memory). Created only when a tray
// host will show it; removing it unregisters the indicator and deletes the folder. Main thread.
#include <expected>
#include <memory>
#include <string>

#include <libayatana-appindicator/app-indicator.h>

#include "shell/gtk/glib_ptr.hpp"
#include "shell/gtk/icon_folder.hpp"
#include "shell/gtk/tray_attention_icon.hpp"
#include "shell/gtk/tray_menu.hpp"
#include "shell/gtk/tray_registration.hpp"

namespace quarn::shell::gtk {

class TrayIcon {
 public:
  [[nodiscard]] static std::expected<std::unique_ptr<TrayIcon>, std::string> create(
      TrayIconOptions options);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

 private:
  TrayIcon(IconFolder folder, std::shared_ptr<GtkMenuImpl> menu);
  IconFolder folder_;
  std::shared_ptr<GtkMenuImpl> menu_;
  ObjectPtr<AppIndicator> indicator_;
  std::unique_ptr<TrayRegistration> registration_;
  std::unique_ptr<TrayAttentionIcon> attention_;
};

}  // namespace quarn::shell::gtk
