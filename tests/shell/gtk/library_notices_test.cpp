#include "shell/gtk/library_notices.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>

namespace quarn::shell::gtk {
namespace {

std::string printed_for(const char* domain, const char* message) {
  testing::internal::CaptureStderr();
  g_log(domain, G_LOG_LEVEL_WARNING, "%s", message);
  return testing::internal::GetCapturedStderr();
}

TEST(LibraryNotices, OnlyTheIndicatorsDeprecationNoticeIsDropped) {
  constexpr const char* notice =
      "libayatana-appindicator is deprecated. Please use libayatana-appindicator-glib in newly "
      "written code.";
  constexpr const char* other = "Unable to connect to the session bus";
  ASSERT_NE(printed_for("libayatana-appindicator", notice), "");  // printed until dropped

  drop_indicator_deprecation_notice();
  drop_indicator_deprecation_notice();  // once per process, however often it is asked
  EXPECT_EQ(printed_for("libayatana-appindicator", notice), "");
  EXPECT_NE(printed_for("libayatana-appindicator", other).find(other), std::string::npos);
  EXPECT_NE(printed_for("Gtk", notice).find(notice), std::string::npos);
}

}  // namespace
}  // namespace quarn::shell::gtk
