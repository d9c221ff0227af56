#include "tools/support/brotli_decode.hpp"

#include <brotli/decode.h>

#include <vector>

namespace quarn::test {

std::optional<std::string> brotli_decode(std::span<const std::uint8_t> compressed,
                                         std::size_t size) {
  // One byte of room beyond `size` tells a longer stream from one of exactly `size` bytes.
  std::vector<std::uint8_t> out(size + 1);
  std::size_t decoded = out.size();
  if (BrotliDecoderDecompress(compressed.size(), compressed.data(), &decoded, out.data()) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != size) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(out.data()), decoded);
}

}  // namespace quarn::test
