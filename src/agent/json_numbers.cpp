#include "agent/json_numbers.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <system_error>

namespace quarn::agent {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The end of the string that opens at `at` (the index after its closing quote), or npos when
// it never closes.
std::size_t skip_string(std::string_view text, std::size_t at) {
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

std::size_t skip_digits(std::string_view text, std::size_t i) {
  while (i < text.size() && is_digit(text[i])) ++i;
  return i;
}

// The length of the JSON number token at the start of `text` (-?(0|[1-9][0-9]*)(.[0-9]+)?
// ([eE][+-]?[0-9]+)?, the longest match, as the parser reads it), or 0 when none starts there.
std::size_t number_length(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  if (i >= text.size() || !is_digit(text[i])) return 0;
  i = text[i] == '0' ? i + 1 : skip_digits(text, i);
  if (i + 1 < text.size() && text[i] == '.' && is_digit(text[i + 1])) {
    i = skip_digits(text, i + 1);
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t exponent = i + 1;
    if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
    if (exponent < text.size() && is_digit(text[exponent])) i = skip_digits(text, exponent);
  }
  return i;
}

// The decimal exponent of the number's first significant digit (1e400 and 12e399: 400;
// 0.01: -2), or nothing for zero. The exponent is capped far beyond any double's range.
std::optional<long long> decimal_order(std::string_view number) {
  constexpr long long cap = 1'000'000'000'000;
  std::size_t i = number.front() == '-' ? 1 : 0;
  long long integer_digits = 0;  // from the first non-zero one
  for (; i < number.size() && is_digit(number[i]); ++i) {
    if (integer_digits > 0 || number[i] != '0') ++integer_digits;
  }
  long long zeros_after_point = 0;
  bool fraction_significant = false;
  if (i < number.size() && number[i] == '.') {
    for (++i; i < number.size() && is_digit(number[i]); ++i) {
      if (number[i] != '0') fraction_significant = true;
      if (!fraction_significant) ++zeros_after_point;
    }
  }
  if (integer_digits == 0 && !fraction_significant) return std::nullopt;
  long long order = integer_digits > 0 ? integer_digits - 1 : -(zeros_after_point + 1);
  if (i < number.size()) {  // the exponent
    ++i;
    const bool negative = number[i] == '-';
    if (number[i] == '-' || number[i] == '+') ++i;
    long long exponent = 0;
    for (; i < number.size(); ++i) exponent = std::min(cap, exponent * 10 + (number[i] - '0'));
    order += negative ? -exponent : exponent;
  }
  return order;
}

// True when the number is too large in magnitude for a double. Near the edge (order 308) the
// conversion decides; from_chars reads the C locale's number form whatever the process locale.
bool overflows(std::string_view number) {
  constexpr long long largest_order = 308;  // the largest double is 1.797...e308
  const std::optional<long long> order = decimal_order(number);
  if (!order || *order < largest_order) return false;
  if (*order > largest_order) return true;
  double value = 0;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
  return result.ec == std::errc::result_out_of_range;
}

}  // namespace

std::optional<std::string> clamp_huge_numbers(std::string_view text) {
  std::optional<std::string> clamped;
  std::size_t copied = 0;  // text before this index is in `clamped` already
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      i = skip_string(text, i);
      if (i == std::string_view::npos) break;  // an open string: not JSON, nothing to clamp
      continue;
    }
    if (c != '-' && !is_digit(c)) {
      ++i;
      continue;
    }
    const std::size_t length = number_length(text.substr(i));
    if (length == 0) {
      ++i;
      continue;
    }
    const std::string_view number = text.substr(i, length);
    if (overflows(number)) {
      if (!clamped) clamped.emplace();
      clamped->append(text.substr(copied, i - copied));
      if (c == '-') clamped->push_back('-');
      clamped->append(largest_double_text);
      copied = i + length;
    }
    i += length;
  }
  if (clamped) clamped->append(text.substr(copied));
  return clamped;
}

}  // namespace quarn::agent
