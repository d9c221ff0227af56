// Numbers beyond a double's range, found and replaced in JSON text without changing anything
// else in it.

#include "agent/json_numbers.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/case_name.hpp"

namespace quarn::agent {
namespace {

// Holds no sign: the rows for negative numbers put their own "-" in front of it, so a replacement
// must keep the sign of the number it stands for.
const std::string largest(largest_double_text);

struct Case {
  const char* name;
  std::string text;
  std::optional<std::string> clamped;  // nothing: the text holds no such number
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case;
// a failing row then prints its name, not its raw contents.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

std::vector<Case> cases() {
  // This is 1e399 written without an exponent, so its size shows only in the count of its digits.
  const std::string digits_400 = "1" + std::string(399, '0');
  // Near misses sit on both sides of the limit: 12.5e308 is 1.25e309 and is replaced, 12.5e307 is
  // 1.25e308 and stays; 0.0018e311 is 1.8e308, just too large, while 0.001e311 is 1e308 and fits.
  return {
      {"Exponent", "[1e400]", "[" + largest + "]"},
      {"NegativeCapitalExponent", "[-1E+309]", "[-" + largest + "]"},
      {"FractionAndExponent", R"({"a":12.5e308})", R"({"a":)" + largest + "}"},
      {"FourHundredDigits", "[" + digits_400 + "]", "[" + largest + "]"},
      {"JustAboveTheLargest", "[1.7976931348623159e308]", "[" + largest + "]"},
      {"SeveralAmongOthers", "[1,1e999,\"x\",-1e999,2]",
       "[1," + largest + ",\"x\",-" + largest + ",2]"},
      {"HugeExponentDigits", "[1e99999999999999999999999]", "[" + largest + "]"},
      // A fraction's leading zeros lower its order: these sit at the largest order and beyond.
      {"FractionJustAboveTheLargest", "[0.0018e311]", "[" + largest + "]"},
      {"FractionOfOrder309", "[0.01e311]", "[" + largest + "]"},

      {"TheLargestItself", "[1.7976931348623157e308]", std::nullopt},
      {"JustBelowOrder309", "[12.5e307]", std::nullopt},
      {"Ordinary", R"({"n":-3.5e7,"m":18446744073709551616})", std::nullopt},
      {"Underflow", "[1e-400,-1e-99999]", std::nullopt},
      {"ZeroWithHugeExponent", "[0e999,0.000e999]", std::nullopt},
      {"SmallMantissaHugeExponentCancels", "[0.0001e311]", std::nullopt},
      {"ThousandthAtTheLargestOrder", "[0.001e311]", std::nullopt},
      {"HundredthAtTheLargestOrder", "[-0.01e310]", std::nullopt},
      {"InsideAString", R"(["1e400","\"1e400"])", std::nullopt},
      {"NotANumberToken", "[e400,-,1.e400]", std::nullopt},
      {"OpenString", "[\"1e400", std::nullopt},
  };
}

class ClampHugeNumbers : public testing::TestWithParam<Case> {};

TEST_P(ClampHugeNumbers, ReplacesOnlyNumbersBeyondADouble) {
  // Compares whole optionals: a text with nothing to replace must give no value, not an unchanged
  // copy, and a replaced one must match in every other byte too.
  EXPECT_EQ(clamp_huge_numbers(GetParam().text), GetParam().clamped);
}

INSTANTIATE_TEST_SUITE_P(Table, ClampHugeNumbers, testing::ValuesIn(cases()), test::CaseName());

}  // namespace
}  // namespace quarn::agent
