#pragma once
// Small helpers the fuzz targets use to judge an outcome on their own, written differently from
// the code under test so that both being wrong the same way is unlikely.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::fuzz {

// A broken expectation is a finding: report it and abort, which libFuzzer records as a crash
// together with the input that caused it.
inline void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "oracle: %s\n", what);
  std::abort();
}

// Strict UTF-8 by decoding each code point and then rejecting overlong forms, UTF-16
// surrogates and anything above U+10FFFF.
inline bool independent_utf8(std::string_view bytes) {
  constexpr std::uint32_t smallest_for_length[] = {0, 0, 0x80, 0x800, 0x10000};
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<std::uint8_t>(bytes[i]);
    std::size_t length = 0;
    std::uint32_t code_point = 0;
    if (lead < 0x80U) {
      ++i;
      continue;
    }
    if ((lead >> 5U) == 0x6U) {
      length = 2;
      code_point = lead & 0x1FU;
    } else if ((lead >> 4U) == 0xEU) {
      length = 3;
      code_point = lead & 0x0FU;
    } else if ((lead >> 3U) == 0x1EU) {
      length = 4;
      code_point = lead & 0x07U;
    } else {
      return false;
    }
    if (bytes.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<std::uint8_t>(bytes[i + k]);
      if ((next & 0xC0U) != 0x80U) return false;
      code_point = (code_point << 6U) | (next & 0x3FU);
    }
    if (code_point < smallest_for_length[length] || code_point > 0x10FFFFU ||
        (code_point >= 0xD800U && code_point <= 0xDFFFU)) {
      return false;
    }
    i += length;
  }
  return true;
}

// The deepest nesting of brackets and braces outside JSON strings: for valid JSON text, the
// depth of its value (a flat object is 1).
inline std::size_t nesting_depth(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      ++depth;
      if (depth > deepest) deepest = depth;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

// nlohmann's parser with long double numbers: it reads up to about 1e4932, where the ordinary
// one stops at 1.8e308, so a number beyond a double's range can be judged without the clamping
// of the code under test.
using WideJson = nlohmann::basic_json<std::map, std::vector, std::string, bool, std::int64_t,
                                      std::uint64_t, long double>;

// True when J's parser stops at a number beyond the range of its floating type (its error 406)
// before any other fault of `text`.
template <class J>
bool stops_at_huge_number(std::string_view text) {
  try {
    (void)J::parse(text.begin(), text.end());
  } catch (const nlohmann::json::out_of_range& error) {
    return error.id == 406;
  } catch (...) {
    return false;
  }
  return false;
}

// Whether `text` contains `part` when ASCII letters are compared without regard to case and
// every other byte as it is. An empty `part` is contained in any text.
inline bool contains_ignoring_ascii_case(std::string_view text, std::string_view part) {
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  const auto found = std::search(text.begin(), text.end(), part.begin(), part.end(),
                                 [&](char a, char b) { return upper(a) == upper(b); });
  return found != text.end() || part.empty();
}

// 64 ASCII hexadecimal digits of either case.
inline bool is_hex_credential(std::string_view token) {
  if (token.size() != 64) return false;
  for (const char c : token) {
    const bool digit = c >= '0' && c <= '9';
    const bool lower = c >= 'a' && c <= 'f';
    const bool upper = c >= 'A' && c <= 'F';
    if (!digit && !lower && !upper) return false;
  }
  return true;
}

}  // namespace quarn::fuzz
