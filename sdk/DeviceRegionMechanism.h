#pragma once
// The device's country as an ISO 3166-1 alpha-2 code ("DE"), from the alpha-3 code the publisher's
// device utility answers (getISOCountry, "DEU"). The conversion uses ICU's region data, which knows
// every ISO 3166-1 country; anything it does not know as a country — a code of another length, a
// retired or grouping code, no answer, the utility failing — gives "US". Lives on the child object
// "DeviceRegionMechanism" of the facade's object. Main thread only.
#include <string>
#include <string_view>

#include "engine/GameObject.h"

namespace sdk {

class DeviceRegionMechanism final : public engine::Component {
 public:
  static constexpr const char* ObjectName = "DeviceRegionMechanism";
  static constexpr const char* UnknownRegion = "US";

  // Asks the device utility every time: the player may travel.
  std::string GetDeviceLocalization() const;

  // The alpha-2 code of an alpha-3 code in any letter case, or "US".
  static std::string Alpha2FromAlpha3(std::string_view alpha3);
};

}  // namespace sdk
