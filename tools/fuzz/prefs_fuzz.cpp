// libFuzzer driver for the preferences file loader. Each input is tried twice: as a whole file, and
// as a body behind a correct header, so the fuzzer reaches the JSON and entry parsing without having
// to guess a CRC. Whatever parses must encode and parse back to the same entries, bit for bit.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/Preferences.h"

namespace {
using engine::detail::PrefEntries;
using engine::detail::PrefValue;

bool Same(const PrefValue& a, const PrefValue& b) {
  if (a.index() != b.index()) return false;
  if (auto* f = std::get_if<float>(&a))
    return std::bit_cast<std::uint32_t>(*f) == std::bit_cast<std::uint32_t>(std::get<float>(b));
  return a == b;
}

void Check(std::string_view bytes) {
  const auto parsed = engine::detail::ParsePreferences(bytes);
  if (!parsed) return;
  const auto again = engine::detail::ParsePreferences(engine::detail::EncodePreferences(*parsed));
  if (!again || again->size() != parsed->size()) std::abort();
  for (auto a = parsed->begin(), b = again->begin(); a != parsed->end(); ++a, ++b)
    if (a->first != b->first || !Same(a->second, b->second)) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Check(bytes);
  Check(engine::detail::FramePreferencesBody(bytes));
  return 0;
}
