#pragma once
// Brotli (RFC 7932) compression of one packaged file, at the highest quality: packing runs once
// per build, serving decompresses with the stored original size.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::packer {

[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> brotli_compress(
    std::string_view bytes, bool text);

}  // namespace quarn::packer
