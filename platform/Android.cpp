/*
 * Builds the Java objects and classes through which the program sees its Android device, with
 * answers taken from the device profile. InstallAndroidSystem registers the classes, and the
 * factories before it make the objects behind them, from the activity down to its package manager,
 * resources and activity manager. Many methods read the profile when they are called, whereas the
 * Build fields and each Locale keep the values they were made with. Launching goes through the
 * activity's startActivity, which hands web intents to the URL opener and records app launches in
 * the device log.
 */
#include "platform/Android.h"

#include <unicode/locid.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/Device.h"
#include "platform/DeviceLog.h"
#include "platform/Java.h"
#include "platform/JavaTypes.h"
#include "platform/UrlOpener.h"

namespace platform {

namespace {

const DeviceProfile& P() {
  return Device::Profile();
}

// The app's own package counts as installed even when the profile's list leaves it out.
bool IsInstalled(const std::string& package) {
  const auto& installed = P().installedPackages;
  return package == P().app.packageName ||
         std::find(installed.begin(), installed.end(), package) != installed.end();
}

// The fallback stands in for a missing key only; a property present with an empty value is
// returned empty.
std::string Property(const std::string& key, const std::string& fallback = {}) {
  auto it = P().systemProperties.find(key);
  return it == P().systemProperties.end() ? fallback : it->second;
}

// ISO 3166-1 alpha-3 for an alpha-2 code ("FR" → "FRA"); empty when ICU does not know it.
std::string Iso3Country(const std::string& alpha2) {
  if (alpha2.empty()) return {};
  // The language part stays empty because the three-letter country code depends on the region
  // alone.
  icu::Locale locale("", alpha2.c_str());
  return locale.getISO3Country();
}

// Gives the three-letter ISO 639 code, so "fr" becomes "fra".
std::string Iso3Language(const std::string& alpha2) {
  icu::Locale locale(alpha2.c_str());
  return locale.getISO3Language();
}

// Each lambda captures its own copy of the locale profile, so the object stays usable after the
// referenced argument is gone and does not follow later profile changes.
JavaRef MakeLocale(const LocaleProfile& l) {
  auto locale = std::make_shared<JavaObject>("java.util.Locale");
  locale->Method("getLanguage", [l](JavaArgs) -> JavaValue { return l.language; })
      .Method("getCountry", [l](JavaArgs) -> JavaValue { return l.country; })
      .Method("getISO3Country", [l](JavaArgs) -> JavaValue { return Iso3Country(l.country); })
      .Method("getISO3Language", [l](JavaArgs) -> JavaValue { return Iso3Language(l.language); })
      .Method("toString", [l](JavaArgs) -> JavaValue {
        // Language "fr" with country "FR" gives "fr_FR"; without a country the underscore is
        // dropped too, giving "fr".
        return l.country.empty() ? l.language : l.language + "_" + l.country;
      });
  return locale;
}

JavaRef MakeDisplayMetrics() {
  const auto& d = P().display;
  auto metrics = std::make_shared<JavaObject>("android.util.DisplayMetrics");
  // The types follow Android's own class: int for the pixel counts and densityDpi, float for
  // density, xdpi and ydpi.
  metrics->Field("widthPixels", std::int32_t{d.widthPixels})
      .Field("heightPixels", std::int32_t{d.heightPixels})
      .Field("densityDpi", std::int32_t{d.densityDpi})
      .Field("density", static_cast<float>(d.density()))
      .Field("xdpi", static_cast<float>(d.xdpi))
      .Field("ydpi", static_cast<float>(d.ydpi));
  return metrics;
}

void FillMemoryInfo(JavaObject& info) {
  const auto& m = P().memory;
  // The constant is 64-bit so that the products are too: 4096 megabytes is 4294967296 bytes, more
  // than 32 bits can hold.
  constexpr std::int64_t kMegabyte = 1024 * 1024;
  info.Field("totalMem", m.totalMegabytes * kMegabyte)
      .Field("availMem", m.availableMegabytes * kMegabyte)
      .Field("lowMemory", m.lowMemory);
}

JavaRef MakePackageManager() {
  auto pm = std::make_shared<JavaObject>("android.content.pm.PackageManager");
  pm->Method("getLaunchIntentForPackage",
             [](JavaArgs args) -> JavaValue {
               ExpectArgCount(args, 1, "getLaunchIntentForPackage");
               const std::string& package = args[0].AsString();
               if (!IsInstalled(package)) return {};
               auto intent = std::make_shared<Intent>();
               // The intent carries a package but no data, which is what leads startActivity to
               // its launch branch when the caller passes it back.
               intent->action = kActionMain;
               intent->package = package;
               return JavaValue(JavaRef(intent));
             })
      .Method("getInstallerPackageName",
              [](JavaArgs args) -> JavaValue {
                ExpectArgCount(args, 1, "getInstallerPackageName");
                // Asking about another package gives null, even if that package is installed,
                // since the profile's storefront describes this app.
                if (args[0].AsString() != P().app.packageName) return {};
                return P().app.storefront == "HuaweiAppGallery" ? "com.huawei.appmarket"
                                                                : "com.android.vending";
              })
      .Method("getPackageInfo", [](JavaArgs args) -> JavaValue {
        // The flags are not read, so a call with just the name is accepted; the count is checked
        // only when there are no arguments at all.
        if (args.empty()) ExpectArgCount(args, 2, "getPackageInfo");
        const std::string& package = args[0].AsString();
        if (!IsInstalled(package))
          throw JavaException("android.content.pm.PackageManager$NameNotFoundException", package);
        auto info = std::make_shared<JavaObject>("android.content.pm.PackageInfo");
        info->Field("packageName", package);
        // Other installed packages are known by name alone, so their info has no versionName
        // field.
        if (package == P().app.packageName) info->Field("versionName", P().app.version);
        return JavaValue(JavaRef(info));
      });
  return pm;
}

JavaRef MakeActivity() {
  auto activity = std::make_shared<JavaObject>("android.app.Activity");
  activity->Method("getPackageName", [](JavaArgs) -> JavaValue { return P().app.packageName; })
      // One manager for the activity, made when first asked: the cross-promotion asks it about
      // every advert it considers, and it holds nothing that changes.
      .Method("getPackageManager",
              [manager = JavaRef()](JavaArgs) mutable -> JavaValue {
                if (!manager) manager = MakePackageManager();
                return JavaValue(manager);
              })
      .Method("getResources",
              [](JavaArgs) -> JavaValue {
                auto resources = std::make_shared<JavaObject>("android.content.res.Resources");
                resources->Method("getDisplayMetrics",
                                  [](JavaArgs) -> JavaValue { return MakeDisplayMetrics(); });
                return JavaValue(JavaRef(resources));
              })
      .Method("getSystemService",
              [](JavaArgs args) -> JavaValue {
                ExpectArgCount(args, 1, "getSystemService");
                // Activity is the one service offered; a request for another name gets null.
                if (args[0].AsString() != "activity") return {};
                auto manager = std::make_shared<JavaObject>("android.app.ActivityManager");
                manager->Method("getMemoryInfo", [](JavaArgs a) -> JavaValue {
                  // Java fills the MemoryInfo it is given; without one, answer a new one.
                  JavaRef info = a.empty() ? nullptr : a[0].AsObject();
                  if (!info) info = std::make_shared<JavaObject>("android.app.ActivityManager$MemoryInfo");
                  FillMemoryInfo(*info);
                  return a.empty() ? JavaValue(info) : JavaValue();
                });
                return JavaValue(JavaRef(manager));
              })
      .Method("startActivity", [](JavaArgs args) -> JavaValue {
        ExpectArgCount(args, 1, "startActivity");
        // The cast also yields null for an object that is not an Intent, so the check below covers
        // both cases.
        auto intent = std::dynamic_pointer_cast<Intent>(args[0].AsObject());
        if (!intent) throw JavaException("java.lang.NullPointerException", "startActivity(null)");
        // The order matters: a view intent with data goes to the URL opener even if it names a
        // package. With empty data it falls through to the package check, and an intent that fits
        // neither branch raises ActivityNotFoundException, which callers can catch as on a device.
        if (intent->action == kActionView && !intent->data.empty()) {
          UrlOpener::Open(intent->data);
        } else if (!intent->package.empty() && IsInstalled(intent->package)) {
          DeviceLog::Record({{"kind", "event"}, {"event", "launch"}, {"package", intent->package}});
        } else {
          throw JavaException("android.content.ActivityNotFoundException",
                              "No Activity found to handle Intent");
        }
        return {};
      });
  return activity;
}

JavaRef MakeDeviceUtils() {
  auto utils = std::make_shared<JavaObject>(std::string(kDeviceUtilsClass));
  utils->Method("IsHmsOnly", [](JavaArgs) -> JavaValue { return P().hmsOnly; })
      .Method("GetAndroidSystemProperty",
              [](JavaArgs args) -> JavaValue {
                ExpectArgCount(args, 1, "GetAndroidSystemProperty");
                return Property(args[0].AsString());
              })
      .Method("getISOCountry", [](JavaArgs) -> JavaValue {
        // A profile without a locale gives an empty string here, whereas Locale.getDefault answers
        // null.
        return P().locale ? Iso3Country(P().locale->country) : std::string();
      });
  return utils;
}

}  // namespace

// The profile must be in place before this runs, because the Build fields below are read from it
// immediately.
void InstallAndroidSystem() {
  Java::Register(JavaClass("java.util.Locale").Static("getDefault", [](JavaArgs) -> JavaValue {
    if (!P().locale) return {};
    return MakeLocale(*P().locale);
  }));

  // One activity is made at registration and shared by all readers of the field.
  Java::Register(JavaClass(std::string(kPlayerClass)).StaticField("currentActivity", MakeActivity()));

  // A constructed MemoryInfo starts without fields; getMemoryInfo fills them in when the object is
  // passed to it.
  Java::Register(
      JavaClass("android.app.ActivityManager$MemoryInfo").DataOnly().Constructs([](JavaArgs) -> JavaRef {
        return std::make_shared<JavaObject>("android.app.ActivityManager$MemoryInfo");
      }));

  Java::Register(JavaClass("android.os.SystemProperties").Static("get", [](JavaArgs args) -> JavaValue {
    // Both Java overloads are served, with and without a default. Without one, a missing property
    // reads as an empty string.
    if (args.size() != 1 && args.size() != 2) ExpectArgCount(args, 1, "SystemProperties.get");
    return Property(args[0].AsString(), args.size() == 2 ? args[1].AsString() : std::string());
  }));

  Java::Register(JavaClass("android.os.Build")
                     .StaticField("MODEL", Property("ro.product.model", "Roadside Phone"))
                     .StaticField("MANUFACTURER", Property("ro.product.manufacturer", "Roadside"))
                     .StaticField("BRAND", Property("ro.product.brand", "roadside")));

  // Made once and captured by the lambda, so each instance() call returns the same object.
  JavaRef utils = MakeDeviceUtils();
  Java::Register(JavaClass(std::string(kDeviceUtilsClass)).Static("instance", [utils](JavaArgs) -> JavaValue {
    return utils;
  }));
}

}  // namespace platform
