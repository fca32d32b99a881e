#pragma once
// The Android system as the program reaches it through the Java registry, answering from the
// device profile:
//
//   java.util.Locale                 getDefault() → a Locale (getLanguage, getCountry,
//                                    getISO3Country, toString), or null when the profile has none
//   com.roadside.player.Player       static field currentActivity: the activity, with
//                                    getPackageName, getPackageManager, getResources
//                                    (getDisplayMetrics), getSystemService("activity")
//                                    (getMemoryInfo), startActivity(intent)
//   android.content.pm.PackageManager (from the activity) getLaunchIntentForPackage(name) → an
//                                    Intent for installed packages, else null;
//                                    getInstallerPackageName(name); getPackageInfo(name, flags)
//                                    (NameNotFoundException when not installed)
//   android.util.DisplayMetrics      fields widthPixels, heightPixels, densityDpi, density, xdpi, ydpi
//   android.os.SystemProperties      get(key[, default])
//   android.os.Build                 fields MODEL, MANUFACTURER, BRAND (from ro.product.*)
//   com.tarvolo.utils.DeviceUtils    the publisher's device utility: static instance() → an object
//                                    with IsHmsOnly(), GetAndroidSystemProperty(key) and
//                                    getISOCountry() (ISO 3166-1 alpha-3)
//
// startActivity with an ACTION_VIEW intent goes to the URL opener (nothing is launched); a launch
// intent is written to the device log as an "event". Main thread only.
#include <string_view>

namespace platform {

inline constexpr std::string_view kPlayerClass = "com.roadside.player.Player";
inline constexpr std::string_view kDeviceUtilsClass = "com.tarvolo.utils.DeviceUtils";
inline constexpr std::string_view kActionView = "android.intent.action.VIEW";
inline constexpr std::string_view kActionMain = "android.intent.action.MAIN";

// Registers the classes above (Device::Install does).
void InstallAndroidSystem();

}  // namespace platform
