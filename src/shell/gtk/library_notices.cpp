/*
 * Filters a few known library warnings out of the log and passes the rest to GLib's default
 * handler. Each public function sets its own flag, then makes sure the shared handlers are
 * installed; the handlers read the flags for each message.
 */
#include "shell/gtk/library_notices.hpp"

#include <glib.h>

#include <atomic>
#include <string_view>

namespace quarn::shell::gtk {
namespace {

struct DroppedNotice {
  const char* domain;
  std::string_view start;
  bool only_without_bus;
};

// A message matches by domain and opening words. A new domain must also be added to the list in
// install_handlers, or its messages never reach this table.
constexpr DroppedNotice dropped[] = {
    {"libayatana-appindicator", "libayatana-appindicator is deprecated.", false},
    {"libayatana-appindicator", "Unable to get the session bus: ", true},
    {"LIBDBUSMENU-GLIB", "Unable to get session bus: ", true},
};

// Which kinds are dropped now; log handlers may run on any thread.
std::atomic<bool> deprecation_dropped{false};
std::atomic<bool> without_bus{false};

bool is_dropped(const gchar* domain, const gchar* message) {
  if (!domain || !message) return false;
  for (const DroppedNotice& notice : dropped) {
    // Each entry obeys one flag, so turning on the deprecation filter leaves the bus warnings
    // visible.
    const bool active = notice.only_without_bus ? without_bus.load() : deprecation_dropped.load();
    if (active && std::string_view(domain) == notice.domain &&
        std::string_view(message).starts_with(notice.start)) {
      return true;
    }
  }
  return false;
}

void forward_all_but_the_dropped(const gchar* domain, GLogLevelFlags level, const gchar* message,
                                 gpointer) {
  if (is_dropped(domain, message)) return;
  g_log_default_handler(domain, level, message, nullptr);
}

// One handler for the warnings of each domain in the table, whichever kind turned it on.
void install_handlers() {
  // A local static is initialised once, even with concurrent callers, so calling both public
  // functions registers the handlers a single time.
  static const bool installed = [] {
    for (const char* domain : {"libayatana-appindicator", "LIBDBUSMENU-GLIB"}) {
      g_log_set_handler(domain, G_LOG_LEVEL_WARNING, forward_all_but_the_dropped, nullptr);
    }
    return true;
  }();
  (void)installed;
}

}  // namespace

void drop_indicator_deprecation_notice() {
  deprecation_dropped = true;
  install_handlers();
}

void drop_no_session_bus_notices() {
  without_bus = true;
  install_handlers();
}

}  // namespace quarn::shell::gtk
