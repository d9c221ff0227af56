/*
 * Builds the expected hash source of a file by running sha256sum, turning its 64 hex digits into
 * 32 raw bytes and encoding those in Base64.
 */
#include "tools/support/sha256_reference.hpp"

#include <stdexcept>

#include "support/process_runner.hpp"

namespace quarn::test {

std::string base64(std::string_view bytes) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::size_t chunk = bytes.size() - i < 3 ? bytes.size() - i : 3;
    unsigned value = 0;
    for (std::size_t j = 0; j < 3; ++j) {
      // Bytes missing from the last group count as zero: "f" gives 0x660000, whose first two
      // six-bit values are 25 and 32, hence "Zg" and then "==".
      value = (value << 8) | (j < chunk ? static_cast<unsigned char>(bytes[i + j]) : 0u);
    }
    for (std::size_t j = 0; j < 4; ++j) {
      out += j <= chunk ? alphabet[(value >> (18 - 6 * j)) & 63] : '=';
    }
  }
  return out;
}

std::string reference_hash_source(const std::filesystem::path& file) {
  auto result = run_process({"/usr/bin/sha256sum", "--binary", file.string()});
  if (result.exit_code != 0 || result.out.size() < 64) {
    throw std::runtime_error("sha256sum failed on " + file.string() + ": " + result.err);
  }
  std::string digest;
  for (std::size_t i = 0; i < 64; i += 2) {
    // Base64 must cover the raw digest, so the two characters "ba" become the one byte 0xba.
    digest += static_cast<char>(std::stoi(result.out.substr(i, 2), nullptr, 16));
  }
  return "'sha256-" + base64(digest) + "'";
}

}  // namespace quarn::test
