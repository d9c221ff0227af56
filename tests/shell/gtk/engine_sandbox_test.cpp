// Whether the web engine's sandbox can run: with both helpers present and a bubblewrap that can
// make its namespaces, yes; with a helper missing, or a bubblewrap that fails (as it does where
// the system allows no new namespaces), no, with the reason.
#include "shell/gtk/engine_sandbox.hpp"

#include <gtest/gtest.h>

#include <string>

#include "shell/gtk/messages.hpp"
#include "support/case_name.hpp"

namespace quarn::shell::gtk {
namespace {

struct SandboxCase {
  const char* name;
  SandboxTools tools;
  const char* failure;  // nullptr: the sandbox works
};

class Sandbox : public testing::TestWithParam<SandboxCase> {};

TEST_P(Sandbox, WorksOnlyWhereBubblewrapRuns) {
  const auto works = engine_sandbox_works(GetParam().tools);
  if (!GetParam().failure) {
    EXPECT_TRUE(works.has_value()) << works.error();
    return;
  }
  ASSERT_FALSE(works.has_value());
  EXPECT_EQ(works.error(), GetParam().failure);
}

// This machine runs the sandbox (the test runs as root, or with user namespaces allowed).
const std::string refused(messages::sandbox_refused);
const std::string no_bubblewrap = messages::sandbox_tool_missing("/nonexistent/bwrap");
const std::string no_proxy = messages::sandbox_tool_missing("/nonexistent/xdg-dbus-proxy");

INSTANTIATE_TEST_SUITE_P(
    Table, Sandbox,
    testing::Values(
        SandboxCase{"Installed", {}, nullptr},
        // A bubblewrap that fails whatever it is asked, as one that may make no namespace does.
        SandboxCase{"BubblewrapFails", {"/bin/false", "/usr/bin/xdg-dbus-proxy"}, refused.c_str()},
        SandboxCase{"NoBubblewrap",
                    {"/nonexistent/bwrap", "/usr/bin/xdg-dbus-proxy"},
                    no_bubblewrap.c_str()},
        SandboxCase{
            "NoBusProxy", {"/usr/bin/bwrap", "/nonexistent/xdg-dbus-proxy"}, no_proxy.c_str()}),
    test::CaseName());

}  // namespace
}  // namespace quarn::shell::gtk
