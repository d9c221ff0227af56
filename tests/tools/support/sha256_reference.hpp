#pragma once
// Script hash sources computed without the packer's crypto library: coreutils' sha256sum for the
// digest and a Base64 encoder of the test's own, so a fault in either side shows.
#include <filesystem>
#include <string>
#include <string_view>

namespace quarn::test {

// Standard Base64 with padding.
[[nodiscard]] std::string base64(std::string_view bytes);

// "'sha256-<Base64 of the file's SHA-256 digest>'", by running sha256sum on the file.
[[nodiscard]] std::string reference_hash_source(const std::filesystem::path& file);

}  // namespace quarn::test
