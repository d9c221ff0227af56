/*
 * Puts each record in a table to both is_paused and phase_text, so that the two readings of a
 * phase are checked side by side. Only the exact string "paused" counts as paused, while
 * phase_text gives back whatever string was sent and falls back to "unknown" when there is none.
 */
#include "agent/status_record.hpp"

#include <gtest/gtest.h>

#include "support/case_name.hpp"

namespace quarn::agent {
namespace {

struct Case {
  const char* name;
  const char* record;
  bool paused;
  const char* phase;
};

// An empty phase is still a string and stays empty; 0, null, a list holding "paused" and a missing
// member all read as "unknown", and none of them counts as paused.
const Case cases[] = {
    {"Paused", R"({"nodeId":"n","phase":"paused"})", true, "paused"},
    {"PausedWithFault", R"({"nodeId":"n","phase":"paused","fault":"disk full"})", true, "paused"},
    {"CapitalP", R"({"nodeId":"n","phase":"Paused"})", false, "Paused"},
    {"TrailingSpace", R"({"nodeId":"n","phase":"paused "})", false, "paused "},
    {"Stopping", R"({"nodeId":"n","phase":"stopping","activeOperations":2})", false, "stopping"},
    {"Ready", R"({"nodeId":"n","phase":"ready"})", false, "ready"},
    {"Active", R"({"nodeId":"n","phase":"active"})", false, "active"},
    {"EmptyPhase", R"({"nodeId":"n","phase":""})", false, ""},
    {"PhaseZero", R"({"nodeId":"n","phase":0})", false, "unknown"},
    {"PhaseNull", R"({"nodeId":"n","phase":null})", false, "unknown"},
    {"PhaseArray", R"({"nodeId":"n","phase":["paused"]})", false, "unknown"},
    {"NoPhase", R"({"nodeId":"n","enabled":false})", false, "unknown"},
    {"NotAnObject", R"(["paused"])", false, "unknown"},
};

class StatusRecord : public testing::TestWithParam<Case> {};

TEST_P(StatusRecord, PausedTestAndPhaseText) {
  const Json record = Json::parse(GetParam().record);
  EXPECT_EQ(is_paused(record), GetParam().paused);
  EXPECT_EQ(phase_text(record), GetParam().phase);
}

INSTANTIATE_TEST_SUITE_P(Table, StatusRecord, testing::ValuesIn(cases), test::CaseName());

}  // namespace
}  // namespace quarn::agent
