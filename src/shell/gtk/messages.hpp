#pragma once
// The GTK backend's own texts: failures it reports through the shell interface and refusals the
// page sees. The shared texts (start-up lines, refused calls, every refusal of a page call) are in
// shell/messages.hpp.
#include <string>
#include <string_view>

namespace quarn::shell::gtk::messages {

inline constexpr std::string_view no_display = "cannot open the display";

// Start-up.
inline constexpr std::string_view session_bus_silent =
    "Quarn controls: the session bus does not answer; running without the tray icon, notices "
    "and the one-instance check";

// The web engine's sandbox: where it cannot run, the pages run without it, and the line says so.
inline constexpr std::string_view sandbox_off =
    "Quarn controls: the web engine runs without its sandbox here: ";
inline std::string sandbox_tool_missing(std::string_view tool) {
  return std::string(tool) + " is missing";
}
inline constexpr std::string_view sandbox_refused =
    "this system allows no new namespaces (no unprivileged user namespaces)";

// Page calls.
inline constexpr std::string_view foreign_page = "this page may not call the application";

// Page assets (answers of the asset scheme; the page sees them only as failed loads).
inline constexpr std::string_view foreign_view = "this page may not load the application's assets";
inline constexpr std::string_view asset_unreadable = "a packaged page file cannot be unpacked";

// Tray.
inline std::string item_in_menu(std::string_view id) {
  return "the menu item " + std::string(id) + " is in a menu already";
}
inline constexpr std::string_view foreign_menu = "the tray menu was not made by this shell";
inline constexpr std::string_view foreign_item = "a menu item was not made by this shell";
inline constexpr std::string_view tray_without_id = "the tray icon has no id";
inline constexpr std::string_view icon_folder_failed =
    "cannot create a private folder for the tray image";
inline constexpr std::string_view icon_write_failed = "cannot write the tray image";

}  // namespace quarn::shell::gtk::messages
