#pragma once
// The device's language and country, read once when the app loads (before the first scene) from
// Android's default java.util.Locale. Until then, and when the device reports no locale, the culture
// is the invariant one and the region the current one. Main thread only.
#include <string>

namespace framework::privacy {

struct CultureInfo {
  std::string Name;                      // "en-US", "fr", "" for the invariant culture
  std::string TwoLetterISOLanguageName;  // "en"; "iv" for the invariant culture
};

struct RegionInfo {
  std::string TwoLetterISORegionName;  // "US"
};

class SystemLocaleProvider {
 public:
  // Reads the device locale. A failing Android call is logged and leaves the current culture and
  // region in place, so a device without the locale class still starts.
  static void Initialize();
  static const CultureInfo& Culture();
  static const RegionInfo& Region();
  // Back to the state before Initialize (tests).
  static void Reset();
};

}  // namespace framework::privacy
