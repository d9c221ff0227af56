#include "agent/agent_spawn.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/case_name.hpp"

namespace quarn::agent {
namespace {

struct Case {
  const char* name;
  std::vector<const char*> inherited;
  std::vector<std::string> expected;
};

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

}  // namespace
}  // namespace quarn::agent
