/*
 * Hashes a byte range with OpenSSL's one-shot digest call and writes each digest byte as two hex
 * digits, high half first, so 0x3F becomes "3f". The text overload forwards its bytes unchanged; a
 * failed digest gives an empty string.
 */
#include "framework/core/CryptographyUtility.h"

#include <openssl/evp.h>

namespace framework::core {

std::string CryptographyUtility::MD5(std::string_view text) {
  return MD5(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string CryptographyUtility::MD5(std::span<const std::uint8_t> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
}

}  // namespace framework::core
