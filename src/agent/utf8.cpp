#include "agent/utf8.hpp"

#include <cstddef>
#include <cstdint>

namespace quarn::agent {

namespace {

bool is_continuation(std::uint8_t byte) { return (byte & 0xC0U) == 0x80U; }

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < size) {
    const auto lead = static_cast<std::uint8_t>(bytes[i]);
    if (lead < 0x80U) {
      ++i;
      continue;
    }
    // Length of the sequence and the allowed range of its second byte (RFC 3629, table 3-7 of
    // the Unicode standard). The narrowed ranges rule out overlongs, surrogates and > U+10FFFF.
    std::size_t length = 0;
    std::uint8_t second_min = 0x80U;
    std::uint8_t second_max = 0xBFU;
    if (lead >= 0xC2U && lead <= 0xDFU) {
      length = 2;
    } else if (lead == 0xE0U) {
      length = 3;
      second_min = 0xA0U;
    } else if ((lead >= 0xE1U && lead <= 0xECU) || lead == 0xEEU || lead == 0xEFU) {
      length = 3;
    } else if (lead == 0xEDU) {
      length = 3;
      second_max = 0x9FU;
    } else if (lead == 0xF0U) {
      length = 4;
      second_min = 0x90U;
    } else if (lead >= 0xF1U && lead <= 0xF3U) {
      length = 4;
    } else if (lead == 0xF4U) {
      length = 4;
      second_max = 0x8FU;
    } else {
      return false;  // 0x80..0xC1 (stray continuation, overlong 2-byte lead) and 0xF5..0xFF
    }
    if (size - i < length) return false;
    const auto second = static_cast<std::uint8_t>(bytes[i + 1]);
    if (second < second_min || second > second_max) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if (!is_continuation(static_cast<std::uint8_t>(bytes[i + k]))) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace quarn::agent
