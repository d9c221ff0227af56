/*
 * Writes bytes as C++ source text, either as one quoted string or as lines of hexadecimal array
 * elements.
 */
#include "packer/cpp_literal.hpp"

namespace quarn::packer {

std::string cpp_string_literal(std::string_view bytes) {
  std::string out = "\"";
  for (char c : bytes) {
    // Where char is signed, 0xff would otherwise shift as a negative number and come out as \777
    // instead of \377.
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte >= 0x20 && byte < 0x7f) {
      out += c;
    } else {
      out += '\\';
      out += static_cast<char>('0' + ((byte >> 6) & 7));
      out += static_cast<char>('0' + ((byte >> 3) & 7));
      out += static_cast<char>('0' + (byte & 7));
    }
  }
  out += '"';
  return out;
}

// `per_line` must not be zero, as it is a divisor. Three bytes at two per line give two lines; no
// bytes give an empty string.
std::string cpp_byte_list(std::span<const std::uint8_t> bytes, std::string_view indent,
                          std::size_t per_line) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % per_line == 0) out += indent;
    out += "0x";
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0xf];
    out += ',';
    out += (i + 1) % per_line == 0 || i + 1 == bytes.size() ? '\n' : ' ';
  }
  return out;
}

}  // namespace quarn::packer
