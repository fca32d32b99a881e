#pragma once
// MD5 digests as 32 lower-case hexadecimal digits. Any thread.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace framework::core {

class CryptographyUtility {
 public:
  // The digest of the text's UTF-8 bytes.
  static std::string MD5(std::string_view text);
  static std::string MD5(std::span<const std::uint8_t> bytes);
};

}  // namespace framework::core
