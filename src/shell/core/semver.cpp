/*
 * Parses and prints semantic versions. parse_semver cuts the text from the back, first the build
 * part at '+', then the pre-release at '-', and reads the remaining core as three numbers. Each
 * cut narrows the view that the next step sees, so the order matters. to_string puts the parts
 * back together with the same separators.
 */
#include "shell/semver.hpp"

#include <charconv>

#include "base/result.hpp"

namespace quarn::shell {
namespace {

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty; numeric ones without leading zeros
// when `numeric_rule` (pre-release) applies.
bool valid_identifiers(std::string_view text, bool numeric_rule) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    auto end = text.find('.', start);
    // With no further dot, npos as the length takes the rest of the text.
    auto part = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (part.empty()) return false;
    bool digits_only = true;
    for (char c : part) {
      if (!is_identifier_char(c)) return false;
      if (c < '0' || c > '9') digits_only = false;
    }
    // Only all-digit parts are refused: "01" fails, while "0" and "0a" pass.
    if (numeric_rule && digits_only && part.size() > 1 && part[0] == '0') return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// Accepts "0" and "10" but not "", "01" or "+1". A number too large for unsigned long fails
// through the from_chars error code.
bool parse_number(std::string_view text, unsigned long& out) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && ptr == text.data() + text.size();
}

}  // namespace

std::string SemVer::to_string() const {
  std::string text =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) text += "-" + pre_release;
  if (!build.empty()) text += "+" + build;
  return text;
}

Result<SemVer> parse_semver(std::string_view text) {
  // Copies the whole input now, because text is narrowed below and the error should show all of
  // it.
  auto fail = [original = std::string(text)] {
    return std::unexpected("invalid semantic version: " + original);
  };
  SemVer version;
  // The build part goes first because it may hold dashes: "1.2.3+a-b" has build "a-b" and no
  // pre-release.
  auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    if (!valid_identifiers(text.substr(plus + 1), false)) return fail();
    version.build = std::string(text.substr(plus + 1));
    text = text.substr(0, plus);
  }
  // The first dash separates, so "1.0.0-rc-1" gives the pre-release "rc-1".
  auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    if (!valid_identifiers(text.substr(dash + 1), true)) return fail();
    version.pre_release = std::string(text.substr(dash + 1));
    text = text.substr(0, dash);
  }
  auto dot1 = text.find('.');
  auto dot2 = dot1 == std::string_view::npos ? dot1 : text.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos) return fail();
  if (!parse_number(text.substr(0, dot1), version.major) ||
      !parse_number(text.substr(dot1 + 1, dot2 - dot1 - 1), version.minor) ||
      !parse_number(text.substr(dot2 + 1), version.patch)) {
    return fail();
  }
  return version;
}

}  // namespace quarn::shell
