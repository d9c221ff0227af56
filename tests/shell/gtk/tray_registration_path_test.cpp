// The object path the indicator exports its item at, from the tray icon's id.
#include <gtest/gtest.h>

#include "shell/gtk/tray/tray_registration.hpp"

namespace quarn::shell::gtk {
namespace {

struct PathCase {
  std::string id;
  std::string path;
};

void PrintTo(const PathCase& c, std::ostream* out) { *out << '"' << c.id << '"'; }

class IndicatorItemPath : public testing::TestWithParam<PathCase> {};

TEST_P(IndicatorItemPath, KeepsOnlyAsciiLettersAndDigits) {
  EXPECT_EQ(indicator_item_path(GetParam().id), GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(
    Ids, IndicatorItemPath,
    testing::Values(PathCase{"quarn", "/org/ayatana/NotificationItem/quarn"},
                    PathCase{"Quarn2", "/org/ayatana/NotificationItem/Quarn2"},
                    PathCase{"quarn-test", "/org/ayatana/NotificationItem/quarn_test"},
                    PathCase{"a.b c/d", "/org/ayatana/NotificationItem/a_b_c_d"},
                    // Each byte of a non-ASCII letter becomes its own '_'.
                    PathCase{"\u00e9t\u00e9", "/org/ayatana/NotificationItem/__t__"}));

}  // namespace
}  // namespace quarn::shell::gtk
