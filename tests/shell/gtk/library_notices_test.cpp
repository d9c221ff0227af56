// The libraries' notices the app drops, each by its log domain and the start of its text, and
// only once it asked for that kind to be dropped; everything else is printed as before.
#include "shell/gtk/library_notices.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>

namespace quarn::shell::gtk {
namespace {

constexpr const char* indicator = "libayatana-appindicator";
constexpr const char* menus = "LIBDBUSMENU-GLIB";
constexpr const char* deprecated =
    "libayatana-appindicator is deprecated. Please use libayatana-appindicator-glib in newly "
    "written code.";
constexpr const char* indicator_no_bus =
    "Unable to get the session bus: Could not connect: No such file or directory";
constexpr const char* menus_no_bus =
    "Unable to get session bus: Could not connect: Connection refused";
constexpr const char* other = "Unable to send signal for NewStatus: The connection is closed";

bool printed(const char* domain, const char* message) {
  testing::internal::CaptureStderr();
  g_log(domain, G_LOG_LEVEL_WARNING, "%s", message);
  return testing::internal::GetCapturedStderr().find(message) != std::string::npos;
}

// Run in order in one process: each kind is dropped only from when it is asked for.
TEST(LibraryNotices, EachKindIsDroppedByDomainAndTextOnceAskedFor) {
  ASSERT_TRUE(printed(indicator, deprecated));
  ASSERT_TRUE(printed(indicator, indicator_no_bus));

  drop_indicator_deprecation_notice();
  drop_indicator_deprecation_notice();  // once per process, however often it is asked
  EXPECT_FALSE(printed(indicator, deprecated));
  EXPECT_TRUE(printed(indicator, indicator_no_bus)) << "a working bus's absence is news";
  EXPECT_TRUE(printed(menus, menus_no_bus));

  drop_no_session_bus_notices();
  EXPECT_FALSE(printed(indicator, indicator_no_bus));
  EXPECT_FALSE(printed(menus, menus_no_bus));
  EXPECT_FALSE(printed(indicator, deprecated));

  // Everything else stays: another text of the same libraries, the same text of another domain.
  EXPECT_TRUE(printed(indicator, other));
  EXPECT_TRUE(printed(menus, other));
  EXPECT_TRUE(printed(menus, deprecated));
  EXPECT_TRUE(printed("Gtk", indicator_no_bus));
  EXPECT_TRUE(printed("Gtk", deprecated));
}

}  // namespace
}  // namespace quarn::shell::gtk
