#pragma once
// The hash source by which a page's policy admits one packaged script: "'sha256-" followed by
// the standard Base64 (with padding, 44 characters) of the SHA-256 digest of the script's exact
// bytes, and "'", as Content Security Policy Level 2 defines it.
#include <expected>
#include <string>
#include <string_view>

namespace quarn::packer {

// Fails only if the crypto library cannot compute a digest.
[[nodiscard]] std::expected<std::string, std::string> script_hash_source(std::string_view bytes);

}  // namespace quarn::packer
