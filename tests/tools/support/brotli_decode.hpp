#pragma once
// The one-shot Brotli decoder, as the shell uses it to serve a packaged asset.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quarn::test {

// The decoded bytes, or none when `compressed` does not decode to exactly `size` bytes.
[[nodiscard]] std::optional<std::string> brotli_decode(std::span<const std::uint8_t> compressed,
                                                       std::size_t size);

}  // namespace quarn::test
