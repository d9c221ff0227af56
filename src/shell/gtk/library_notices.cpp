#include "shell/gtk/library_notices.hpp"

#include <glib.h>

#include <string_view>

namespace quarn::shell::gtk {
namespace {

constexpr const char* indicator_domain = "libayatana-appindicator";
constexpr std::string_view deprecation_notice = "libayatana-appindicator is deprecated.";

void forward_all_but_the_notice(const gchar* domain, GLogLevelFlags level, const gchar* message,
                                gpointer) {
  if (message && std::string_view(message).starts_with(deprecation_notice)) return;
  g_log_default_handler(domain, level, message, nullptr);
}

}  // namespace

void drop_indicator_deprecation_notice() {
  static const bool installed = [] {
    g_log_set_handler(indicator_domain, G_LOG_LEVEL_WARNING, forward_all_but_the_notice, nullptr);
    return true;
  }();
  (void)installed;
}

}  // namespace quarn::shell::gtk
