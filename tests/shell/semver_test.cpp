/*
 * Checks parse_semver from both sides: valid texts must split into their parts and come back
 * unchanged from to_string, and invalid ones must give an error that quotes the input.
 */
#include "shell/semver.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quarn::shell {
namespace {

TEST(ParseSemver, ReadsValidVersions) {
  struct Case {
    std::string text;
    unsigned long major, minor, patch;
    std::string pre_release, build;
  };
  // "1.0.0-rc.1+sha.5114f85" splits at the hyphen and the plus into "rc.1" and "sha.5114f85".
  // Leading zeros are fine in "0a", which has a letter, and in build parts such as "005".
  const Case cases[] = {
      {"0.1.0", 0, 1, 0, "", ""},
      {"10.20.30", 10, 20, 30, "", ""},
      {"1.2.3-alpha.1", 1, 2, 3, "alpha.1", ""},
      {"1.2.3-0a.x-y", 1, 2, 3, "0a.x-y", ""},
      {"1.2.3+build.005", 1, 2, 3, "", "build.005"},
      {"1.0.0-rc.1+sha.5114f85", 1, 0, 0, "rc.1", "sha.5114f85"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto version = parse_semver(c.text);
    ASSERT_TRUE(version.has_value()) << version.error();
    EXPECT_EQ(version->major, c.major);
    EXPECT_EQ(version->minor, c.minor);
    EXPECT_EQ(version->patch, c.patch);
    EXPECT_EQ(version->pre_release, c.pre_release);
    EXPECT_EQ(version->build, c.build);
    EXPECT_EQ(version->to_string(), c.text);
  }
}

TEST(ParseSemver, RefusesInvalidVersions) {
  // A leading zero is refused in the three numbers and in an all-digit pre-release part such as
  // "01". Spaces are not trimmed, and the long row of nines, too big for 64 bits, must fail rather
  // than wrap around.
  const std::string cases[] = {
      "",           "1",      "1.2",       "1.2.3.4", "01.2.3", "1.02.3",
      "1.2.03",     " 1.2.3", "1.2.3 ",    "v1.2.3",  "1.2.3-", "1.2.3-01",
      "1.2.3-a..b", "1.2.3+", "1.2.3+a_b", "a.b.c",   "1.-2.3", "99999999999999999999999.0.0",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    auto version = parse_semver(text);
    ASSERT_FALSE(version.has_value());
    EXPECT_EQ(version.error(), "invalid semantic version: " + text);
  }
}

}  // namespace
}  // namespace quarn::shell
