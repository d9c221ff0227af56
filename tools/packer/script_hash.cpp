/*
 * Hashes the script with OpenSSL, encodes the digest and adds the quotes and prefix, checking each
 * library result before using it.
 */
#include "packer/script_hash.hpp"

#include <openssl/evp.h>

#include <array>

#include "packer/messages.hpp"

namespace quarn::packer {

std::expected<std::string, std::string> script_hash_source(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int digest_size = 0;
  // EVP_Digest returns 1 on success. The size check also guards the Base64 buffer below, which has
  // room for exactly 32 digest bytes.
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &digest_size, EVP_sha256(), nullptr) !=
          1 ||
      digest_size != 32) {
    return std::unexpected(std::string(messages::digest_failed));
  }
  // 32 bytes take 44 Base64 characters; EVP_EncodeBlock adds a terminating NUL.
  std::array<unsigned char, 45> base64{};
  int written = EVP_EncodeBlock(base64.data(), digest.data(), static_cast<int>(digest_size));
  if (written != 44) return std::unexpected(std::string(messages::base64_failed));
  // The explicit length leaves out the terminating NUL.
  return "'sha256-" + std::string(reinterpret_cast<const char*>(base64.data()), 44) + "'";
}

}  // namespace quarn::packer
