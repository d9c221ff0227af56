#pragma once
// Strict UTF-8 check: shortest forms only, no UTF-16 surrogates, nothing above U+10FFFF.

#include <string_view>

namespace quarn::agent {

[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

}  // namespace quarn::agent
