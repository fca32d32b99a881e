/*
 * Asks the device utility for its three-letter country code and converts it to two letters through
 * ICU. Each failure on the way ends in the same fallback region, so callers get a usable code
 * without handling errors.
 */
#include "sdk/DeviceRegionMechanism.h"

#include <unicode/region.h>

#include <algorithm>
#include <cctype>

#include "framework/logging/Log.h"
#include "platform/Android.h"
#include "platform/Java.h"

namespace sdk {

std::string DeviceRegionMechanism::Alpha2FromAlpha3(std::string_view alpha3) {
  // ICU also takes alpha-2 and numeric codes; the device promises alpha-3, and only that is read.
  if (alpha3.size() != 3 || !std::all_of(alpha3.begin(), alpha3.end(),
                                         [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
    return UnknownRegion;
  std::string upper(alpha3);
  // Lets "deu" and "DEU" reach ICU as the same code. The cast matters because toupper is undefined
  // for negative char values.
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  UErrorCode status = U_ZERO_ERROR;
  const icu::Region* region = icu::Region::getInstance(upper.c_str(), status);
  if (U_FAILURE(status) || !region || region->getType() != URGN_TERRITORY) return UnknownRegion;
  return region->getRegionCode();
}

std::string DeviceRegionMechanism::GetDeviceLocalization() const {
  std::string alpha3;
  try {
    auto utility = platform::Java::CallStatic(platform::kDeviceUtilsClass, "instance").AsObject();
    // With no utility or an answer that is not a string, alpha3 stays empty and fails the length
    // check in Alpha2FromAlpha3.
    if (utility) {
      const platform::JavaValue answer = utility->Call("getISOCountry");
      if (answer.IsString()) alpha3 = answer.AsString();
    }
  } catch (const platform::JavaException& e) {
    framework::logging::Log::Warning(
        std::string("DeviceRegionMechanism: the device utility cannot answer: ") + e.what());
  }
  return Alpha2FromAlpha3(alpha3);
}

}  // namespace sdk
