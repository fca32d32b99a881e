/*
 * Converts consent types and statuses between enumeration values, names and stored numbers, with
 * type names and values held in two parallel arrays joined by index.
 */
#include "framework/privacy/ConsentTypes.h"

namespace framework::privacy {

namespace {
// Must stay in the order of kConsentTypeValues: ToString and ParseConsentType pair the two arrays
// by index.
constexpr std::array<std::string_view, 5> kNames = {"PrivacyPolicy", "Analytics", "Profiling",
                                                    "AdvertisingIdentifier", "Over16YearsOld"};
}

std::vector<ConsentType> SingleTypes(ConsentType mask) {
  std::vector<ConsentType> out;
  for (ConsentType t : kConsentTypeValues)
    if (Intersects(mask, t)) out.push_back(t);
  return out;
}

std::string ToString(ConsentType type) {
  if (type == ConsentType::None) return "None";
  if (type == ConsentType::All) return "All";
  std::string text;
  for (std::size_t i = 0; i < kConsentTypeValues.size(); ++i) {
    if (!Intersects(type, kConsentTypeValues[i])) continue;
    if (!text.empty()) text += ", ";
    text += kNames[i];
  }
  // For 33 (1 + 32) the loop has built "PrivacyPolicy", but bit 32 is left over, so that text is
  // dropped and the result is "33".
  const auto unknownBits = static_cast<std::int32_t>(type) & ~static_cast<std::int32_t>(ConsentType::All);
  if (unknownBits != 0 || text.empty()) {
    // Bits no enumeration value names: shown as the number, as the enumeration's text form does.
    return std::to_string(static_cast<std::int32_t>(type));
  }
  return text;
}

std::optional<ConsentType> ParseConsentType(std::string_view name) {
  if (name == "None") return ConsentType::None;
  if (name == "All") return ConsentType::All;
  // One whole name, case-sensitive: a list such as "Analytics, Profiling", which ToString can
  // produce, gives no type.
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (name == kNames[i]) return kConsentTypeValues[i];
  return std::nullopt;
}

std::string_view ToString(ConsentStatus status) {
  switch (status) {
    case ConsentStatus::Unknown:
      return "Unknown";
    case ConsentStatus::Granted:
      return "Granted";
    case ConsentStatus::Denied:
      return "Denied";
  }
  return "Unknown";
}

// Compared at full width: 4294967297 cut to 32 bits would be 1 and read as Granted, while here it
// is Unknown.
ConsentStatus ConsentStatusFromNumber(long long value) {
  if (value == 1) return ConsentStatus::Granted;
  if (value == 2) return ConsentStatus::Denied;
  return ConsentStatus::Unknown;
}

}  // namespace framework::privacy
