/*
 * Parses the menu's JSON file on the first call and hands the same list to every caller
 * afterwards.
 */
#include "support/tray_menu_table.hpp"

#include <fstream>
#include <nlohmann/json.hpp>

namespace quarn::test {

const std::vector<TrayMenuEntry>& tray_menu_table() {
  static const std::vector<TrayMenuEntry> entries = [] {
    std::vector<TrayMenuEntry> read;
    std::ifstream file(QUARN_TRAY_MENU_TABLE);
    // With exceptions off, a missing or malformed file gives a discarded value, which is not an
    // object, so the list stays empty.
    const auto table = nlohmann::json::parse(file, nullptr, /*allow_exceptions=*/false);
    if (!table.is_object() || !table.contains("items")) return read;
    for (const auto& item : table["items"]) {
      read.push_back({item.value("id", std::string()), item.value("label", std::string()),
                      item.value("enabled", false)});
    }
    return read;
  }();
  return entries;
}

}  // namespace quarn::test
