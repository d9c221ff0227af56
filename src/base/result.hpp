#pragma once
// The one result type of the tree: a value, or the one user-facing failure text it was reduced
// to. Failures travel as values across every module border, never as exceptions.

#include <expected>
#include <string>
#include <string_view>

namespace quarn {

template <class T>
using Result = std::expected<T, std::string>;

// The failure side of any Result<T>: `return fail(messages::…);`
[[nodiscard]] inline std::unexpected<std::string> fail(std::string_view message) {
  return std::unexpected(std::string(message));
}

}  // namespace quarn
