#pragma once
// Small Android-side services for the SDK: the Huawei-only test, the storefront, system properties,
// and dictionaries turned into an android.os.Bundle for calls into Android code. Main thread only.
#include <string>

#include "platform/Java.h"
#include "sdk/ads/AdsHost.h"

namespace sdk {

class AndroidUtils {
 public:
  // The publisher's native utility class (reached through its static instance()).
  static constexpr const char* NativeUtilityClass = "com.tarvolo.utils.DeviceUtils";
  enum class Storefront { GooglePlayStore = 0, HuaweiAppGallery = 1 };

  // The device has Huawei Mobile Services only (or the local configuration forces it with
  // "FORCE_HMS" "true" in any letter case). Asked once per process.
  static bool IsHmsOnly();
  static Storefront GetCurrentStorefront();
  static std::string GetProp(const std::string& key);
  // Strings, booleans, integers and doubles, in the given order.
  static platform::JavaRef CreateAndroidBundleFromDictionary(const ads::EventParameters& dictionary);

  static void ResetForTests() { hmsOnlyCached_ = false; }

 private:
  static platform::JavaRef NativeUtility();
  static inline bool hmsOnlyCached_ = false;
  static inline bool hmsOnlyValue_ = false;
};

}  // namespace sdk
