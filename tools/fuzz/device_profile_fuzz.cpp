// Fuzzes the device profile reader (--device): any bytes as the profile's text must give either a
// profile or one error line, never a crash, and every error must name where it went wrong.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/DeviceProfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto profile = platform::DeviceProfile::Parse(std::string_view(reinterpret_cast<const char*>(data), size),
                                                "fuzz.json");
  if (!profile && profile.Reason().rfind("device profile fuzz.json: ", 0) != 0) std::abort();
  if (profile && profile->app.packageName.empty()) std::abort();
  return 0;
}
