#pragma once
// Small Android-side services for the SDK: whether the device has only Huawei Mobile Services,
// which storefront build this is, Android system properties, and turning a string-keyed dictionary
// into an android.os.Bundle or a java.util.HashMap for calls into Android code. Main thread only.
//
// The native side is the publisher's device utility (platform: com.tarvolo.utils.DeviceUtils,
// reached through its static instance()). The "FORCE_HMS" switch is read from the SDK's local
// configuration through the source the SDK facade sets (SetLocalParameterSource), so this room
// does not depend on the facade above it.
#include <any>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Java.h"

namespace sdk::android {

// A string-keyed dictionary in its entries' order; values are std::string, bool, std::int32_t,
// std::int64_t, float or double (an empty std::any is a null).
using Dictionary = std::vector<std::pair<std::string, std::any>>;

class AndroidUtils {
 public:
  enum class Storefront { GooglePlayStore = 0, HuaweiAppGallery = 1 };

  static constexpr std::string_view ForceHmsKey = "FORCE_HMS";

  // Cached after the first call for as long as the local parameter source is the same (a facade's
  // start sets a new one: a new run, whose device is asked again): true when the device utility
  // says so, or when the local configuration's "FORCE_HMS" is "true" in any letter case.
  static bool IsHmsOnly();
  // HuaweiAppGallery when the package identifier's last part is "huawei".
  static Storefront GetCurrentStorefront();
  // The Android system property, or "" when the device utility cannot answer.
  static std::string GetProp(const std::string& key);

  // Entries in order; nulls are skipped, and so are values of other types.
  static platform::JavaRef CreateAndroidBundleFromDictionary(const Dictionary& dictionary);
  // Keys become java.lang.String, values the box of their type; nulls and values of other types are
  // skipped (there is no Java class to box them in), the latter with a warning.
  static platform::JavaRef CreateJavaMapFromDictionary(const Dictionary& dictionary);

  // How the SDK's local configuration is read (QVSDK.GetLocalParameter); unset means no switch.
  // Setting it forgets the cached Huawei answer.
  using LocalParameterSource = std::function<std::string(std::string_view key)>;
  static void SetLocalParameterSource(LocalParameterSource source);
};

std::string_view ToString(AndroidUtils::Storefront storefront);

}  // namespace sdk::android
