// Fuzzes the stored impression queue ("MP_IMP_LIST"): any bytes as the stored text. Whatever it
// holds, reading keeps at most the cap of JSON objects and never crashes; what it keeps writes back
// and reads again to the same records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "sdk/ads/AdImpressionTracker.h"

using sdk::ads::AdImpressionTracker;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  int dropped = 0;
  std::string error;
  const auto list = AdImpressionTracker::ParseStoredQueue(text, &dropped, &error);
  if (list.size() > AdImpressionTracker::kMaxQueued) std::abort();
  for (const auto& record : list)
    if (!record.is_object()) std::abort();
  if (!list.empty()) {
    const auto again = AdImpressionTracker::ParseStoredQueue(nlohmann::json(list).dump(), nullptr, nullptr);
    if (again != list) std::abort();
  }
  return 0;
}
