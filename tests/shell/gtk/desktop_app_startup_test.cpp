// Start-up of the GTK application: where its resources are, and the windows that cannot be made,
// which end `run` with status 101 and one line on standard error. The order of start-up and a
// failing setup step are the shell's contract (contract_test.cpp).
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "base/exit_status.hpp"
#include "base/result.hpp"
#include "shell/gtk/paths.hpp"
#include "support/session.hpp"
#include "support/stderr_capture.hpp"
#include "support/test_site.hpp"

namespace quarn::gui_test {
namespace {

TestSite plain_site() {
  TestSite site;
  site.html("/index.html", "<!DOCTYPE html><title>t</title><p>plain</p>");
  return site;
}

bool has_line(const std::string& text, const std::string& line) {
  std::istringstream lines(text);
  for (std::string each; std::getline(lines, each);) {
    if (each == line) return true;
  }
  return false;
}

TEST(StartUp, ResourceFolderIsBesideTheExecutablesFolder) {
  TestSite site = plain_site();
  Session session(site.context({main_window()}));
  auto folder = session.app().handle().resource_dir();
  auto executable = std::filesystem::canonical("/proc/self/exe");
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(*folder, executable.parent_path().parent_path() / "lib" / "quarn-control");
  EXPECT_EQ(shell::gtk::resource_dir_for("/opt/quarn/bin/quarn-control"),
            std::filesystem::path("/opt/quarn/lib/quarn-control"));
}

struct FailedStart {
  const char* name;
  std::vector<shell::WindowConfig> windows;
  shell::SetupStep setup;
  std::string line;  // the one line on standard error
};

class StartUpFailure : public testing::TestWithParam<FailedStart> {};

TEST_P(StartUpFailure, EndsWith101AndOneLine) {
  const FailedStart& start = GetParam();
  TestSite site = plain_site();
  SessionOptions options;
  options.setup = start.setup;
  Session session(site.context(start.windows), std::move(options));
  std::vector<shell::RunEvent::Kind> events;
  test::StderrCapture captured;
  int status =
      session.run([](shell::AppHandle&) {},
                  [&](shell::AppHandle&, shell::RunEvent& event) { events.push_back(event.kind); });
  std::string err = captured.finish();
  EXPECT_EQ(status, fatal_exit_status);
  EXPECT_TRUE(has_line(err, start.line)) << err;
  EXPECT_TRUE(events.empty()) << "no ready and no exit event after a failed start";
}

shell::WindowConfig sized(int width, int height) {
  auto config = main_window();
  config.width = width;
  config.height = height;
  return config;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartUpFailure,
    testing::Values(FailedStart{"DuplicateLabel",
                                {main_window(), main_window()},
                                nullptr,
                                "Failed to setup app: a window labelled main exists already"},
                    FailedStart{"NoSize",
                                {sized(0, 450)},
                                nullptr,
                                "Failed to setup app: the window main has no size"}),
    [](const testing::TestParamInfo<FailedStart>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace quarn::gui_test
