/*
 * Checks the environment handed to the agent from two sides. The table cases feed lists of entries
 * to environment_with and compare the whole result, order included, while the InheritedEnvironment
 * tests change this process's real variables and look at what inherited_environment returns.
 * keep_start_environment fixes that view for the process that calls it, so the call is made inside
 * a child process.
 */
#include "agent/agent_spawn.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/case_name.hpp"

namespace quarn::agent {
namespace {

struct Case {
  const char* name;
  std::vector<const char*> inherited;
  std::vector<std::string> expected;
};

// Entries that survive keep their order and the new one comes last, so a replaced variable moves
// to the end. A match needs the name followed directly by '=': the bare QUARN_SERVICE_ORIGIN in
// SimilarNamesKept stays and the new entry is still added.
const Case cases[] = {
    {"Added", {"HOME=/h", "PATH=/bin"}, {"HOME=/h", "PATH=/bin", "QUARN_SERVICE_ORIGIN=https://o"}},
    {"Replaced",
     {"A=1", "QUARN_SERVICE_ORIGIN=https://evil", "B=2"},
     {"A=1", "B=2", "QUARN_SERVICE_ORIGIN=https://o"}},
    {"EveryCopyReplaced",
     {"QUARN_SERVICE_ORIGIN=x", "A=1", "QUARN_SERVICE_ORIGIN=y"},
     {"A=1", "QUARN_SERVICE_ORIGIN=https://o"}},
    {"EmptyValueReplaced", {"QUARN_SERVICE_ORIGIN="}, {"QUARN_SERVICE_ORIGIN=https://o"}},
    {"SimilarNamesKept",
     {"QUARN_SERVICE_ORIGIN_X=1", "XQUARN_SERVICE_ORIGIN=2", "QUARN_SERVICE_ORIGIN"},
     {"QUARN_SERVICE_ORIGIN_X=1", "XQUARN_SERVICE_ORIGIN=2", "QUARN_SERVICE_ORIGIN",
      "QUARN_SERVICE_ORIGIN=https://o"}},
    {"Empty", {}, {"QUARN_SERVICE_ORIGIN=https://o"}},
};

class ChildEnvironment : public testing::TestWithParam<Case> {};

TEST_P(ChildEnvironment, HasTheOneChange) {
  EXPECT_EQ(environment_with(GetParam().inherited, "QUARN_SERVICE_ORIGIN", "https://o"),
            GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ChildEnvironment, testing::ValuesIn(cases), test::CaseName());

// Copies the entries into strings, because setenv and unsetenv can change the array and text
// behind the pointers.
std::vector<std::string> entries_of(std::span<const char* const> environment) {
  return {environment.begin(), environment.end()};
}

// Until one is kept, the agent inherits the environment as it is; once kept, later changes of
// this process's own (the shell's engine switches) no longer reach it. In a child process, so
// the rest of the suite still sees the live environment.
TEST(InheritedEnvironment, IsTheOneKeptAtStart) {
  // The child reports through its exit code; _Exit ends it without running the test program's exit
  // handlers. The marker count guards against comparing two lists that both lack the variable.
  EXPECT_EXIT(
      {
        ::setenv("QUARN_TEST_AT_START", "kept", 1);
        const auto live = entries_of(inherited_environment());
        keep_start_environment();
        ::setenv("QUARN_TEST_SET_LATER", "1", 1);
        ::unsetenv("QUARN_TEST_AT_START");
        const bool kept = entries_of(inherited_environment()) == live;
        ::setenv("QUARN_TEST_SET_LATER", "2", 1);
        const bool still_kept = entries_of(inherited_environment()) == live;
        const bool had_marker = std::ranges::count(live, "QUARN_TEST_AT_START=kept") == 1;
        std::_Exit(kept && still_kept && had_marker ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(InheritedEnvironment, FollowsTheProcessUntilOneIsKept) {
  ::setenv("QUARN_TEST_LIVE", "first", 1);
  EXPECT_EQ(std::ranges::count(entries_of(inherited_environment()), "QUARN_TEST_LIVE=first"), 1);
  ::setenv("QUARN_TEST_LIVE", "second", 1);
  EXPECT_EQ(std::ranges::count(entries_of(inherited_environment()), "QUARN_TEST_LIVE=second"), 1);
  ::unsetenv("QUARN_TEST_LIVE");
}

}  // namespace
}  // namespace quarn::agent
