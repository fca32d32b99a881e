/*
 * Turns Android's default locale into a culture and a region kept in one shared state. Initialize
 * asks Java first and falls back to ICU's default locale for what the device's answer cannot
 * supply. Without Initialize, Culture gives the invariant culture, while Region fills itself from
 * ICU on first use.
 */
#include "framework/privacy/SystemLocaleProvider.h"

#include <unicode/locid.h>
#include <unicode/region.h>

#include <optional>
#include <set>

#include "framework/logging/Log.h"
#include "platform/Java.h"

namespace framework::privacy {

using logging::Log;

namespace {

struct LocaleState {
  CultureInfo culture{"", "iv"};
  std::optional<RegionInfo> region;  // the current region until initialised
};

LocaleState& State() {
  static LocaleState state;
  return state;
}

// The cultures ICU has data for, by ICU name ("fr_FR", "fr").
const std::set<std::string>& KnownCultures() {
  // Built once, on the first call, because listing ICU's locales for each lookup would be
  // wasteful.
  static const std::set<std::string> known = [] {
    std::set<std::string> names;
    int32_t count = 0;
    const icu::Locale* locales = icu::Locale::getAvailableLocales(count);
    for (int32_t i = 0; i < count; ++i)
      names.insert(locales[i].getName());
    return names;
  }();
  return known;
}

bool IsKnownRegion(const std::string& code) {
  if (code.size() != 2) return false;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Region* region = icu::Region::getInstance(code.c_str(), status);
  // Two letters can also name a grouping of countries, so the code must be a territory as well as
  // known to ICU.
  return U_SUCCESS(status) && region && region->getType() == URGN_TERRITORY;
}

CultureInfo CurrentCulture() {
  const icu::Locale& current = icu::Locale::getDefault();
  const std::string language = current.getLanguage();
  const std::string country = current.getCountry();
  // ICU's root locale has an empty language, which maps to the invariant culture.
  if (language.empty()) return CultureInfo{"", "iv"};
  return CultureInfo{country.empty() ? language : language + "-" + country, language};
}

RegionInfo CurrentRegion() {
  const std::string country = icu::Locale::getDefault().getCountry();
  // "US" is the last resort, so a region is never empty.
  return RegionInfo{IsKnownRegion(country) ? country : "US"};
}

}  // namespace

void SystemLocaleProvider::Initialize() {
  auto& s = State();
  try {
    platform::JavaRef locale = platform::Java::CallStatic("java.util.Locale", "getDefault").AsObject();
    if (!locale) {
      s.culture = CurrentCulture();
      s.region = CurrentRegion();
      return;
    }
    const std::string country = locale->Call("getCountry").AsString();
    const std::string language = locale->Call("getLanguage").AsString();
    // Region and culture are settled separately: "ja" with "FR" keeps region FR, although the
    // culture falls back to plain "ja" when ICU has no "ja_FR".
    s.region = IsKnownRegion(country) ? RegionInfo{country} : CurrentRegion();
    // ICU names join with an underscore, culture names with a hyphen: "fr_FR" is looked up,
    // "fr-FR" is stored.
    if (!country.empty() && KnownCultures().contains(language + "_" + country)) {
      s.culture = CultureInfo{language + "-" + country, language};
    } else if (KnownCultures().contains(language)) {
      s.culture = CultureInfo{language, language};
    } else {
      Log::WarningFormat("{0} the device language '{1}' is not a known culture; using the current culture.",
                         "SystemLocaleProvider", language);
      s.culture = CurrentCulture();
    }
  } catch (const platform::JavaException& e) {
    Log::ErrorFormat("{0} could not read the device locale ({1}); using the current culture.",
                     "SystemLocaleProvider", e.what());
    s.culture = CurrentCulture();
    s.region = CurrentRegion();
  }
}

// The reference points into the shared state, so a later Initialize or Reset changes what it
// shows; copy it to keep a value.
const CultureInfo& SystemLocaleProvider::Culture() {
  return State().culture;
}

const RegionInfo& SystemLocaleProvider::Region() {
  auto& s = State();
  // The fallback is stored, so later changes to ICU's default go unseen until Initialize or Reset.
  if (!s.region) s.region = CurrentRegion();
  return *s.region;
}

void SystemLocaleProvider::Reset() {
  State() = LocaleState{};
}

}  // namespace framework::privacy
