/*
 * Asks the publisher's Java utility object about the device, reads the storefront from the
 * application identifier, and packs event parameters into an Android Bundle. The questions put to
 * the utility catch Java exceptions, log a warning and fall back to false or an empty string;
 * building a Bundle has no such catch, so its caller meets the exception. The Huawei-only answer
 * is worked out once and shared through two static fields.
 */
#include "sdk/AndroidUtils.h"

#include <cctype>

#include "engine/Application.h"
#include "framework/logging/Log.h"
#include "sdk/QVSDK.h"

namespace sdk {

using framework::logging::Log;

platform::JavaRef AndroidUtils::NativeUtility() {
  return platform::Java::CallStatic(NativeUtilityClass, "instance").AsObject();
}

bool AndroidUtils::IsHmsOnly() {
  // The flag is kept apart from the value so that a "false" answer is remembered too. A later
  // change of FORCE_HMS is not seen until ResetForTests clears the flag.
  if (hmsOnlyCached_) return hmsOnlyValue_;
  bool native = false;
  try {
    if (auto utility = NativeUtility()) native = utility->Call("IsHmsOnly").AsBool();
  } catch (const platform::JavaException& e) {
    // A failed question leaves native at false, and that result is cached below like a real
    // answer, so the device is not asked again.
    Log::Warning(std::string("AndroidUtils: cannot ask for Huawei services: ") + e.what());
  }
  std::string forced = QVSDK::GetLocalParameter("FORCE_HMS");
  // std::tolower is undefined for negative values, hence the cast through unsigned char. "TRUE"
  // and "True" both match below; "1" or " true" do not.
  for (char& c : forced)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  hmsOnlyValue_ = native || forced == "true";
  hmsOnlyCached_ = true;
  return hmsOnlyValue_;
}

AndroidUtils::Storefront AndroidUtils::GetCurrentStorefront() {
  const std::string& id = engine::Application::Identifier();
  constexpr std::string_view suffix = ".huawei";
  // The length test must come first: for a shorter identifier the subtraction would wrap and
  // compare would throw. "com.example.huawei" has 18 characters, so the 7 from position 11 are
  // compared and match.
  const bool huawei = id.size() >= suffix.size() && id.compare(id.size() - suffix.size(), suffix.size(), suffix) == 0;
  return huawei ? Storefront::HuaweiAppGallery : Storefront::GooglePlayStore;
}

std::string AndroidUtils::GetProp(const std::string& key) {
  try {
    if (auto utility = NativeUtility()) return utility->Call("GetAndroidSystemProperty", {key}).AsString();
  } catch (const platform::JavaException& e) {
    Log::Warning(std::string("AndroidUtils: cannot read a system property: ") + e.what());
  }
  return {};
}

platform::JavaRef AndroidUtils::CreateAndroidBundleFromDictionary(const ads::EventParameters& dictionary) {
  platform::JavaRef bundle = platform::Java::New("android.os.Bundle");
  for (const auto& [key, value] : dictionary) {
    std::visit(
        [&, &key = key](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          // The stored type picks the put method, so Android code can read the value back with the
          // matching getter. The last branch takes what is left, the doubles.
          if constexpr (std::is_same_v<T, std::string>) {
            bundle->Call("putString", {key, v});
          } else if constexpr (std::is_same_v<T, bool>) {
            bundle->Call("putBoolean", {key, v});
          } else if constexpr (std::is_same_v<T, std::int64_t>) {
            bundle->Call("putLong", {key, v});
          } else {
            bundle->Call("putDouble", {key, v});
          }
        },
        value);
  }
  return bundle;
}

}  // namespace sdk
