// Start-up of the GTK application: where its resources are. The order of start-up, a failing
// setup step and windows no backend can show are the shell's contract (contract_test.cpp).
#include <gtest/gtest.h>

#include <filesystem>

#include "shell/gtk/paths.hpp"
#include "support/session.hpp"
#include "support/test_site.hpp"

namespace quarn::gui_test {
namespace {

TestSite plain_site() {
  TestSite site;
  site.html("/index.html", "<!DOCTYPE html><title>t</title><p>plain</p>");
  return site;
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

}  // namespace
}  // namespace quarn::gui_test
