#pragma once
// The simulated device and the SDK around the game: the device profile (--device), its log
// (--device-log), the stand-ins of the outside SDKs and the publisher's Android wrappers, the SDK's
// consent link, and the game's services bridge with the SDK behind it.
#include <memory>

#include "app/RunContext.h"

namespace sdk {
class ConsentLink;
}

namespace app {

class DeviceSetup {
 public:
  DeviceSetup();
  ~DeviceSetup();
  // Before the profile is read: the outside SDKs' sections of it.
  void RegisterProfileSections();
  // After the device is installed and the engine started, before the framework loads.
  void Install(RunContext& run);
  // After the game's components are registered: the services bridge takes over the videos, and the
  // SDK starts.
  void StartServices(RunContext& run);
  // After the engine shut down.
  void Uninstall(RunContext& run);

 private:
  std::unique_ptr<sdk::ConsentLink> link_;
};

}  // namespace app
