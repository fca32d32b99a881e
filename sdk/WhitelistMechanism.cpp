/*
 * Puts each installed-app query to Java afresh and caches nothing, so a later call sees apps
 * installed or removed meanwhile.
 */
#include "sdk/WhitelistMechanism.h"

#include <string>

#include "framework/logging/Log.h"
#include "platform/Android.h"
#include "platform/Java.h"

namespace sdk {

bool WhitelistMechanism::HasApp(std::string_view package) const {
  try {
    auto activity = platform::Java::GetStatic(platform::kPlayerClass, "currentActivity").AsObject();
    // Without a current activity the manager stays null, and the `&&` below then answers false
    // before any call on it.
    auto manager = activity ? activity->Call("getPackageManager").AsObject() : nullptr;
    return manager && !manager->Call("getLaunchIntentForPackage", {std::string(package)}).IsNull();
  } catch (const platform::JavaException& e) {
    // A Java exception from any step above ends here, so callers get false, not a throw.
    framework::logging::Log::Warning(std::string("WhitelistMechanism: cannot ask the package manager: ") +
                                     e.what());
    return false;
  }
}

}  // namespace sdk
