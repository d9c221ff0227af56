#pragma once
// Small pieces many GUI tests share: the page-side report helper, a site whose pages report when
// they have loaded, and reading windows from outside with the X tools.
#include <string>
#include <vector>

#include "shell/app_handle.hpp"
#include "support/test_site.hpp"

namespace quarn::gui_test {

// Page script prefix: `bridge` and `report(key, value)`.
inline constexpr const char* report_script = R"js(
const bridge = window.quarnBridge;
const report = (key, value) => bridge.invoke('report', { key, value });
)js";

// "/index.html" and "/other.html", each reporting its title ("main", "other") once loaded.
[[nodiscard]] TestSite site_reporting_load();

[[nodiscard]] std::string hex_id(unsigned long id);
// Runs an X tool and returns its output (a failed run is a test failure).
[[nodiscard]] std::string run_tool(const std::vector<std::string>& argv);

// The X window of the main window (driver thread), or 0.
[[nodiscard]] unsigned long main_xid(shell::AppHandle& app);
// Whether the toplevel with this title is visible (driver thread).
[[nodiscard]] bool toplevel_visible(shell::AppHandle& app, const std::string& title);

}  // namespace quarn::gui_test
