#pragma once
// Semantic versions (major.minor.patch with optional pre-release and build parts).
#include <expected>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quarn::shell {

struct SemVer {
  unsigned long major = 0;
  unsigned long minor = 0;
  unsigned long patch = 0;
  std::string pre_release;
  std::string build;
  [[nodiscard]] std::string to_string() const;
};

[[nodiscard]] Result<SemVer> parse_semver(std::string_view text);

}  // namespace quarn::shell
