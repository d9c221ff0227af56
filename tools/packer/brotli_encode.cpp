/*
 * Compresses a whole buffer in one call, into an output sized beforehand for the worst case.
 */
#include "packer/brotli_encode.hpp"

#include <brotli/encode.h>

#include "packer/messages.hpp"

namespace quarn::packer {

std::expected<std::vector<std::uint8_t>, std::string> brotli_compress(std::string_view bytes,
                                                                      bool text) {
  // The bound is zero when it does not fit in size_t; for empty input it is still positive, so an
  // empty file is compressed like any other.
  std::size_t capacity = BrotliEncoderMaxCompressedSize(bytes.size());
  if (capacity == 0) return std::unexpected(std::string(messages::too_large_for_brotli));
  std::vector<std::uint8_t> out(capacity);
  // Goes in as the room available and comes back as the bytes written, to which the vector is then
  // cut.
  std::size_t size = out.size();
  if (BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW,
                            text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, bytes.size(),
                            reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                            out.data()) != BROTLI_TRUE) {
    return std::unexpected(std::string(messages::brotli_failed));
  }
  out.resize(size);
  return out;
}

}  // namespace quarn::packer
