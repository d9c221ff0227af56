#pragma once
// Whether anything on this desktop shows a tray icon: a StatusNotifierWatcher that has a
// registered host, or an XEmbed tray manager owning the screen's system tray selection. Without
// either, an indicator would register nowhere and its fallback icon would stay unmapped. Main
// thread; waits briefly on the session bus.
namespace quarn::shell::gtk {

[[nodiscard]] bool tray_host_available();

}  // namespace quarn::shell::gtk
