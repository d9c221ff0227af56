#pragma once
// Reads and clicks tray items over the session bus the way a tray host does: the watcher's
// registered items, an item's properties, its menu (com.canonical.dbusmenu). Uses a connection of
// its own, so it can be used from the driver thread while the application's loop runs.
#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

namespace quarn::gui_test {

struct TrayItemAddress {
  std::string service;  // the item's bus name
  std::string path;     // its object path
};

struct MenuEntry {
  int id = 0;
  std::string label;
  bool enabled = true;
  bool operator==(const MenuEntry&) const = default;
};

class TrayBus {
 public:
  TrayBus();
  ~TrayBus();
  TrayBus(const TrayBus&) = delete;
  TrayBus& operator=(const TrayBus&) = delete;

  // "<bus name><path>" entries, or nothing when no watcher answers.
  [[nodiscard]] std::optional<std::vector<std::string>> registered_items();
  // A string, boolean or object path property of org.kde.StatusNotifierItem, as text.
  [[nodiscard]] std::optional<std::string> item_property(const TrayItemAddress& item,
                                                         const std::string& name);
  [[nodiscard]] std::optional<std::vector<MenuEntry>> menu(const TrayItemAddress& item,
                                                           const std::string& menu_path);
  [[nodiscard]] bool click(const TrayItemAddress& item, const std::string& menu_path, int id);

 private:
  GVariant* call(const std::string& service, const std::string& path, const char* interface,
                 const char* method, GVariant* arguments, const char* reply_type);
  GDBusConnection* bus_ = nullptr;
};

// Splits a watcher entry "<bus name>/<path>" into its parts.
[[nodiscard]] TrayItemAddress parse_item(const std::string& entry);

}  // namespace quarn::gui_test
