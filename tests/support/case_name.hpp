#pragma once
// Names parameterised test cases after the `name` member of their row, so a failing row is
// reported by what it is rather than by its index.

#include <gtest/gtest.h>

#include <string>

namespace quarn::test {

struct CaseName {
  template <typename Row>
  std::string operator()(const testing::TestParamInfo<Row>& row) const {
    return std::string(row.param.name);
  }
};

}  // namespace quarn::test
