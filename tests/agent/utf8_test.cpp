/*
 * Checks is_valid_utf8 against a table of short byte strings, most of them chosen in pairs on
 * either side of a limit of the encoding.
 */
#include "agent/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/case_name.hpp"

namespace quarn::agent {
namespace {

struct Case {
  const char* name;
  // Not a C string, which would end at the first NUL: "a\0b" has to arrive with all three bytes.
  std::string bytes;
  bool valid;
};

// F4 8F BF BF is U+10FFFF and passes, F4 90 80 80 would be U+110000 and fails. C0 AF would spell
// "/" in two bytes. "\x80" and "a" are separate literals because "a" would otherwise be read as
// another hex digit.
const Case cases[] = {
    {"Empty", "", true},
    {"Ascii", "HTTP/1.1 200 OK\r\n", true},
    {"NulByte", std::string("a\0b", 3), true},
    {"TwoByte", "\xC3\xA9", true},
    {"ThreeByte", "\xE2\x80\xA6", true},
    {"FourByte", "\xF0\x9F\x98\x80", true},
    {"LargestScalar", "\xF4\x8F\xBF\xBF", true},
    {"LastBeforeSurrogates", "\xED\x9F\xBF", true},
    {"FirstAfterSurrogates", "\xEE\x80\x80", true},
    {"Bom", "\xEF\xBB\xBF", true},

    {"StrayContinuation", "\x80", false},
    {"OverlongSlash", "\xC0\xAF", false},
    {"OverlongTwoByteLead", "\xC1\xBF", false},
    {"OverlongThreeByte", "\xE0\x9F\xBF", false},
    {"OverlongFourByte", "\xF0\x8F\xBF\xBF", false},
    {"HighSurrogate", "\xED\xA0\x80", false},
    {"LowSurrogate", "\xED\xBF\xBF", false},
    {"AboveLargestScalar", "\xF4\x90\x80\x80", false},
    {"LeadF5", "\xF5\x80\x80\x80", false},
    {"ByteFF", "\xFF", false},
    {"TruncatedTwoByte", "\xC3", false},
    {"TruncatedFourByte", "\xF0\x9F\x98", false},
    {"MissingContinuation",
     "\xE2\x80"
     "a",
     false},
    {"Latin1InHeader", "HTTP/1.1 200 OK\r\nX: caf\xE9\r\n\r\n{}", false},
};

class Utf8 : public testing::TestWithParam<Case> {};

TEST_P(Utf8, IsCheckedStrictly) { EXPECT_EQ(is_valid_utf8(GetParam().bytes), GetParam().valid); }

INSTANTIATE_TEST_SUITE_P(Table, Utf8, testing::ValuesIn(cases), test::CaseName());

}  // namespace
}  // namespace quarn::agent
