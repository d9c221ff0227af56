#pragma once
// JSON numbers beyond the range of a double. JSON sets no limit on a number, but nlohmann's
// parser stops with an error at one (1e400, or an integer of 400 digits), which would turn a
// descriptor's ignored key or a status record's extra member into a refusal.

#include <optional>
#include <string>
#include <string_view>

namespace quarn::agent {

// The largest finite double of the same sign stands in for such a number: it is still a number,
// non-zero (so as truthy for the page) and on the same side of every ordinary value; a double
// can hold nothing closer. Underflow (1e-400) is not touched: the parser takes it as zero.
inline constexpr std::string_view largest_double_text = "1.7976931348623157e308";

// `text` with every number outside strings whose magnitude exceeds the largest double replaced
// by ±largest_double_text, or nothing when it holds none. Text that is not JSON stays not JSON:
// only whole number tokens are replaced, each by another number token.
[[nodiscard]] std::optional<std::string> clamp_huge_numbers(std::string_view text);

}  // namespace quarn::agent
