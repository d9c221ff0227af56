#pragma once
// The icon an indicator shows through an XEmbed tray when no StatusNotifierWatcher runs. The
// indicator library's own fallback crashed the app when a tray host went away (a bad read in its
// status-icon code, while it walks the icon theme's search path for the indicator's icon
// folder), so the indicator class's fallback and unfallback are replaced with these: a
// GtkStatusIcon made from the image file, whose primary and secondary clicks open the
// indicator's menu. Main thread.
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>

namespace quarn::shell::gtk {

// Replaces the class's fallback once per process; the indicators made afterwards use it.
void use_own_tray_fallback();

// The image the fallback icon shows for `indicator`; kept with the indicator.
void set_fallback_image(AppIndicator* indicator, const std::filesystem::path& file);

}  // namespace quarn::shell::gtk
