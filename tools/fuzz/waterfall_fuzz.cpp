// Fuzzes the waterfall server's answer: any bytes as the body of a queue answer, decoded, mapped to
// waterfall entries for every unit, as the connector does. A bad body must end in an exception the
// connector logs, never in a crash.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "framework/crosspromo/zorq/ZorqConfig.h"

using namespace framework::crosspromo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const auto response =
        zorq::ParseQueueResponse(std::string_view(reinterpret_cast<const char*>(data), size),
                                 zorq::RequestedUnits(zorq::ZorqConfigNode()));
    if (!response) return 0;
    const std::optional<std::vector<zorq::QueueElement>>* lists[] = {
        &response->banner, &response->video, &response->interstitial, &response->rewarded};
    const AdUnit units[] = {AdUnit::Banner, AdUnit::EmbeddedSquare, AdUnit::Interstitial, AdUnit::Rewarded};
    for (int i = 0; i < 4; ++i)
      if (*lists[i]) (void)zorq::ToEntries(units[i], **lists[i], "http://host/banner.html");
  } catch (const std::runtime_error&) {
  }
  return 0;
}
