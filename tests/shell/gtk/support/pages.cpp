/*
 * Builds a two-page site whose pages report through one shared script, and looks at the
 * application's windows from the driver thread by running lookups on the main thread with
 * `on_main`.
 */
#include "support/pages.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/process_runner.hpp"
#include "support/session.hpp"

namespace quarn::gui_test {

TestSite site_reporting_load() {
  TestSite site;
  site.html("/index.html", R"(<!DOCTYPE html><title>main</title><script src="load.js"></script>)");
  site.html("/other.html", R"(<!DOCTYPE html><title>other</title><script src="load.js"></script>)");
  // The prefix comes first because it defines `report`, which the load handler then calls with the
  // page's title as key.
  site.script("/load.js",
              std::string(report_script) +
                  "window.addEventListener('load', () => report(document.title, true));");
  return site;
}

// Lower-case hexadecimal with a prefix: 255 gives "0xff".
std::string hex_id(unsigned long id) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", id);
  return text;
}

std::string run_tool(const std::vector<std::string>& argv) {
  auto result = test::run_process(argv, {}, std::chrono::seconds(20));
  EXPECT_EQ(result.exit_code, 0) << argv[0] << ": " << result.err;
  return result.out;
}

unsigned long main_xid(shell::AppHandle& app) {
  return on_main(app, [] { return x_window_of(find_toplevel(main_title)); }).value_or(0);
}

bool toplevel_visible(shell::AppHandle& app, const std::string& title) {
  return on_main(app,
                 [&] {
                   // The list of toplevels includes hidden windows, so finding one is not enough.
                   GtkWindow* window = find_toplevel(title);
                   return window && gtk_widget_get_visible(GTK_WIDGET(window));
                 })
      .value_or(false);
}

}  // namespace quarn::gui_test
