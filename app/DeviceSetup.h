#pragma once
// The simulated device and the SDK around the game: the device profile (--device), its log
// (--device-log), the stand-ins of the outside SDKs and the publisher's Android wrappers, the SDK's
// consent link, the game's services bridge, and the report's "ads" and "sdk" fields.
#include <nlohmann/json.hpp>
#include <string>

#include "app/Options.h"

namespace app {

class DeviceSetup {
 public:
  // Before the profile is read: the outside SDKs' sections of it.
  void RegisterProfileSections();
  // After the device is installed and the engine started, before the framework loads.
  void Install(const Options& options, const std::string& servicesUrl);
  // After the game's components are registered: the services bridge takes over the videos.
  void StartServices();
  // After the engine shut down.
  void Uninstall();

  static nlohmann::json AdsReport();
  static nlohmann::json SdkReport();
};

}  // namespace app
