#pragma once
// The installed-app check: whether an app can be launched on this device, asked of the package
// manager of the current activity. Lives on the child object "WhitelistMechanism" of the facade's
// object and registers itself as the instance when it is created. Main thread only.
#include <string_view>

#include "engine/GameObject.h"

namespace sdk {

class WhitelistMechanism final : public engine::Component {
 public:
  static constexpr const char* ObjectName = "WhitelistMechanism";
  static constexpr std::string_view SocialAppPackage = "com.facebook.orca";

  // None until the facade has created it, and again once it is destroyed.
  static WhitelistMechanism* Instance() { return instance_.Get(); }

  // True when the package manager gives a launch intent for the package; false when it gives none
  // or cannot be asked (logged).
  bool HasApp(std::string_view package) const;
  bool IsFbInstalled() const { return HasApp(SocialAppPackage); }

 protected:
  void Awake() override { instance_ = this; }

 private:
  static inline engine::Weak<WhitelistMechanism> instance_;
};

}  // namespace sdk
