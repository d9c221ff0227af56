#pragma once
// Whether a tray host shows the icon now, from what is known of the desktop. With a
// StatusNotifierWatcher on the bus the indicator goes there only, so a host must have registered
// with it and it must list the item; without one the indicator falls back to an XEmbed icon,
// which only a tray manager owning the screen's selection shows.
//
// A watcher's word alone is not enough: a watcher that runs apart from its host (a desktop
// daemon) may say a host is registered before the host has started and after it has gone. Hosts
// own a bus name of their own (org.kde.StatusNotifierHost-…); once one was seen beside a watcher,
// the last one going means no host is there, whatever the watcher says. A watcher known to live
// in such a daemon (KDE's kded, which owns it before plasmashell starts) counts a host only by
// that name. Any other watcher that never had one beside it is its own host (it lives in the
// panel or shell that draws the icons) and is believed.
namespace quarn::shell::gtk {

struct TrayFacts {
  bool watcher_owned = false;
  bool host_registered = false;  // the watcher says a host has registered with it
  bool host_name_owned = false;  // a host's own bus name is owned now
  bool host_name_seen = false;   // one was owned at some time since this watcher came
  bool item_listed = false;
  bool xembed_manager = false;
  bool watcher_apart = false;  // the watcher lives in a desktop daemon apart from the hosts
};

[[nodiscard]] constexpr bool tray_shows_icon(const TrayFacts& facts) {
  if (facts.watcher_owned) {
    bool only_a_host_name_counts = facts.host_name_seen || facts.watcher_apart;
    bool host_here = !only_a_host_name_counts || facts.host_name_owned;
    return facts.host_registered && host_here && facts.item_listed;
  }
  return facts.xembed_manager;
}

}  // namespace quarn::shell::gtk
