#include "packer/cpp_literal.hpp"

#include <gtest/gtest.h>

#include "support/case_name.hpp"

namespace quarn::packer {
namespace {

struct LiteralCase {
  const char* name;
  std::string bytes;
  const char* literal;
};

// Names the row in test listings (the default prints its bytes, which change per run).
void PrintTo(const LiteralCase& row, std::ostream* out) { *out << row.name; }

class CppStringLiteral : public testing::TestWithParam<LiteralCase> {};

TEST_P(CppStringLiteral, WritesEveryByteSoTheCompilerReadsItBack) {
  EXPECT_EQ(cpp_string_literal(GetParam().bytes), GetParam().literal);
}

// The compiler's side of this is checked by the fixture context, whose texts go through it.
INSTANTIATE_TEST_SUITE_P(
    Texts, CppStringLiteral,
    testing::Values(
        LiteralCase{"empty", "", R"("")"},
        LiteralCase{"plain", "default-src 'self'", R"("default-src 'self'")"},
        LiteralCase{"quote_and_backslash", R"(a "b" \c)", R"("a \"b\" \\c")"},
        // A hex escape would swallow the F and 0 after the dash; octal takes three digits only.
        LiteralCase{"em_dash_before_hex_letters",
                    "\xE2\x80\x94"
                    "F0",
                    R"("\342\200\224F0")"},
        LiteralCase{"em_dash_before_digits",
                    "\xE2\x80\x94"
                    "012",
                    R"("\342\200\224012")"},
        LiteralCase{"control_characters", std::string("\t\n\r\0\x7f", 5),
                    R"("\011\012\015\000\177")"}),
    test::CaseName{});

TEST(CppByteList, WritesHexValuesInLinesOfTheGivenLength) {
  const std::uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff, 0x1b};
  EXPECT_EQ(cpp_byte_list(bytes, "  ", 2), "  0x00, 0x0f,\n  0xa0, 0xff,\n  0x1b,\n");
  EXPECT_EQ(cpp_byte_list(bytes, "", 16), "0x00, 0x0f, 0xa0, 0xff, 0x1b,\n");
  EXPECT_EQ(cpp_byte_list({}, "  ", 16), "");
}

}  // namespace
}  // namespace quarn::packer
