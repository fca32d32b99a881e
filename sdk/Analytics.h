#pragma once
// The SDK's measuring side on the device: the analytics binding (events, user properties, consent
// and the app instance id through the publisher's Android analytics wrapper), the advert analytics
// tracker, and the "FirebaseManager" object that receives the wrapper's answers. Nothing is sent on
// a device with Huawei services only. Main thread only.
#include <optional>
#include <string>

#include "engine/GameObject.h"
#include "sdk/ads/AdsHost.h"

namespace sdk {

class FirebaseBinding {
 public:
  static constexpr const char* WrapperClass = "com.tarvolo.sdk.firebase.core.Analytics";

  static void LogEvent(const std::string& name);
  static void LogEvent(const std::string& name, const ads::EventParameters& parameters);
  // Logs the event only the first time in the installation ("event_<name>_tracked").
  static void LogEventOnce(const std::string& name);
  static void SetProperty(const std::string& name, const std::string& value);
  static void SetConsent(bool granted);
  static void RequestAppInstanceId();
  static std::string GetAppInstanceId();
  static void ManualRegisterNotification() {}
};

// The wrapper's answers arrive here by name ("AppInstanceIdReceived").
class FirebaseManager final : public engine::Component {
 public:
  static constexpr const char* ObjectName = "FirebaseManager";
  static inline std::optional<std::string> AppInstanceId;
  void AppInstanceIdReceived(const std::string& value) { AppInstanceId = value; }
  void OnNativeMessage(std::string_view method, const std::string& argument) override {
    if (method == "AppInstanceIdReceived") AppInstanceIdReceived(argument);
  }
};

enum class AdType { interstitial = 0, rewarded = 1, banner = 2 };
const char* AdTypeName(AdType type);

// Advert analytics: display, fill and failure events, the display milestones and the one-time
// "no_tablet" event. Banners are not tracked.
class AnalyticsTracker {
 public:
  static constexpr const char* DisplayedAdsKey = "qv_displayed_ads_count";
  void TrackDisplay(AdType type, const std::string& placement);
  void TrackFill(AdType type);
  void TrackAdFail(AdType type, const std::string& placement);
  void TrackNoTablet();
  // A diagonal of 7 inches or more; metrics that cannot be read (or a density of 0) mean a phone.
  static bool IsTablet();
  static bool IsLimitedAdTracking() { return false; }
  static bool IsTabletDiagonal(double widthPixels, double heightPixels, double xdpi, double ydpi);
};

}  // namespace sdk
