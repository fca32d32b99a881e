// Fuzzes the remote configuration reader (the fetched configuration's JSON): any bytes as the
// answer. Whatever it holds, reading gives the values or a reason, never a crash; and the values
// it gives, sent back as a configuration of strings, read again to the same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "sdk/RemoteConfig.h"

using sdk::FirebaseRemoteConfig;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string duplicates;
  const auto values = FirebaseRemoteConfig::ParseJson(
      std::string_view(reinterpret_cast<const char*>(data), size), &duplicates);
  if (!values) {
    if (values.Reason().empty()) std::abort();
    return 0;
  }
  nlohmann::json strings = nlohmann::json::object();
  for (const auto& [key, value] : *values)
    strings[key] = value;
  const auto again = FirebaseRemoteConfig::ParseJson(strings.dump());
  if (!again || *again != *values) std::abort();
  return 0;
}
