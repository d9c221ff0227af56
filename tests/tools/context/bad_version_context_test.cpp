// A context whose compiled-in version is not a semantic version: building it fails, so start-up
// cannot go on with it.
#include <gtest/gtest.h>

#include "config/application_context.hpp"

namespace quarn::config {
namespace {

TEST(BadVersionContext, FailsToBuildWithTheParsersText) {
  auto context = application_context();
  ASSERT_FALSE(context.has_value());
  EXPECT_EQ(context.error(), "invalid semantic version: 0.1");
}

}  // namespace
}  // namespace quarn::config
