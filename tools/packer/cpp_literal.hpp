#pragma once
// C++ literals for generated source.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quarn::packer {

// A narrow string literal, quotes included, that holds exactly `bytes`. Printable ASCII stays
// readable; every other byte is a three-digit octal escape, which (unlike a hex escape) cannot
// swallow the character after it.
[[nodiscard]] std::string cpp_string_literal(std::string_view bytes);

// The body of an array initializer: "0x1b, 0x4f, ...", `per_line` values to a line, each line
// indented by `indent`. Ends with a newline.
[[nodiscard]] std::string cpp_byte_list(std::span<const std::uint8_t> bytes,
                                        std::string_view indent, std::size_t per_line);

}  // namespace quarn::packer
