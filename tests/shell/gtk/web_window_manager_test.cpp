// The control window under a window manager (openbox).
#include <gtest/gtest.h>

#include <string>

#include "support/pages.hpp"
#include "support/session.hpp"
#include "support/test_site.hpp"

namespace quarn::gui_test {
namespace {

// With a window manager, a resize request from outside (what dragging an edge asks for) is held
// to the fixed size hints.
TEST(WindowWithManager, KeepsTheFixedSize) {
  TestSite site = site_reporting_load();
  Session session(site.context({main_window()}));
  session.run([&](shell::AppHandle& app) {
    ASSERT_TRUE(session.reports().wait("main"));
    unsigned long xid = main_xid(app);
    ASSERT_NE(xid, 0u);
    auto upper_left = [&] {
      const std::string info = run_tool({"/usr/bin/xwininfo", "-id", hex_id(xid)});
      const std::size_t at = info.find("Absolute upper-left X:");
      return at == std::string::npos ? std::string()
                                     : info.substr(at, info.find("Relative", at) - at);
    };
    const std::string placed = upper_left();
    (void)run_tool({"/usr/bin/xdotool", "windowsize", std::to_string(xid), "600", "700"});
    // A move asked for after the resize: once it shows, the window manager has dealt with the
    // resize before it.
    (void)run_tool({"/usr/bin/xdotool", "windowmove", std::to_string(xid), "37", "41"});
    ASSERT_TRUE(eventually([&] { return upper_left() != placed; })) << placed;
    std::string info = run_tool({"/usr/bin/xwininfo", "-id", hex_id(xid)});
    EXPECT_NE(info.find("Width: 440\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 450\n"), std::string::npos) << info;
  });
}

}  // namespace
}  // namespace quarn::gui_test
