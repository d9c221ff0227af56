#pragma once
// Whether a tray host shows the icon now, from what is known of the desktop. With a
// StatusNotifierWatcher on the bus the indicator goes there only, so a host must have registered
// with it and it must list the item; without one the indicator falls back to an XEmbed icon,
// which only a tray manager owning the screen's selection shows.
namespace quarn::shell::gtk {

struct TrayFacts {
  bool watcher_owned = false;
  bool host_registered = false;
  bool item_listed = false;
  bool xembed_manager = false;
};

[[nodiscard]] constexpr bool tray_shows_icon(const TrayFacts& facts) {
  if (facts.watcher_owned) return facts.host_registered && facts.item_listed;
  return facts.xembed_manager;
}

}  // namespace quarn::shell::gtk
