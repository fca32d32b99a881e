// Fuzzes the SDK's local configuration reader (the shipped property list): any bytes as the list,
// XML or binary. Whatever they hold, reading gives the values or a reason, never a crash (nor an
// assertion inside the property-list library, nor a stack overflow on deep nesting).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sdk/LocalConfiguration.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto values =
      sdk::LocalConfiguration::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!values && values.Reason().empty()) std::abort();
  return 0;
}
