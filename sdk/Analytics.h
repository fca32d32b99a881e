#pragma once
// The SDK's measuring side on the device: the analytics binding (events, user properties, consent
// and the app instance id through the publisher's Android analytics wrapper), the gate those calls
// wait behind until the player answers the analytics consent, the advert analytics tracker, and the
// "FirebaseManager" object that receives the wrapper's answers. Nothing is sent on a device with
// Huawei services only. Main thread only.
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "engine/Event.h"
#include "engine/GameObject.h"
#include "sdk/ads/AdsHost.h"

namespace sdk {

// Calls that tell an outside party about the player (analytics events, user properties, the app
// instance id request, crash-report keys and logs) wait for the player's analytics answer: made at
// once when it is granted, dropped when it is denied, and held while it is unknown. The held calls
// are made in order when the answer is a grant. At most Capacity are held: beyond that the oldest is
// dropped, logged once per wait, so a player who leaves the popup open keeps the latest events. The
// answer and the held calls belong to the run's "FirebaseManager" object; with none (no SDK started,
// or its object gone) nothing could be answered, and a call is dropped.
class AnalyticsConsentGate {
 public:
  static constexpr std::size_t Capacity = 100;
  // call(args...), now, later or never. Once answered, the call is made (or skipped) in place with
  // the caller's arguments, so the open gate copies and allocates nothing; a held call keeps copies.
  template <class... P, class... A>
  static void Run(void (*call)(P...), A&&... args) {
    const std::optional<bool> granted = Answer();
    if (!granted) {
      Hold([call, ... held = std::decay_t<A>(std::forward<A>(args))] { call(held...); });
    } else if (*granted) {
      call(std::forward<A>(args)...);
    }
  }
  // The analytics binding gives the answer with its own consent call (FirebaseBinding::SetConsent).
  static void Answer(bool granted);

 private:
  static std::optional<bool> Answer();
  static void Hold(std::function<void()> call);
};

class FirebaseBinding {
 public:
  static constexpr const char* WrapperClass = "com.tarvolo.sdk.firebase.core.Analytics";

  // These four pass the analytics consent gate.
  static void LogEvent(const std::string& name);
  static void LogEvent(const std::string& name, const ads::EventParameters& parameters);
  // Logs the event only the first time in the installation ("event_<name>_tracked"); an event the
  // gate dropped does not count as logged.
  static void LogEventOnce(const std::string& name);
  static void SetProperty(const std::string& name, const std::string& value);
  // Tells the wrapper, then answers the gate: the held calls follow a grant.
  static void SetConsent(bool granted);
  static void RequestAppInstanceId();
  static std::string GetAppInstanceId();
  static void ManualRegisterNotification() {}
};

// The wrapper's answers arrive here by name ("AppInstanceIdReceived"). The facade makes it for its
// run; it keeps what the run's analytics learnt: the app instance id, and the consent gate's answer
// and held calls.
class FirebaseManager final : public engine::Component {
 public:
  static constexpr const char* ObjectName = "FirebaseManager";
  static FirebaseManager* Instance() { return instance_.Get(); }
  // Raised with every id the wrapper answers (attribution takes it as its customer user id).
  static inline engine::Event<const std::string&> AppInstanceIdArrived;
  const std::optional<std::string>& AppInstanceId() const { return appInstanceId_; }
  void AppInstanceIdReceived(const std::string& value) {
    appInstanceId_ = value;
    AppInstanceIdArrived.Invoke(value);
  }
  void OnNativeMessage(std::string_view method, const std::string& argument) override {
    if (method == "AppInstanceIdReceived") AppInstanceIdReceived(argument);
  }

 protected:
  void Awake() override { instance_ = this; }

 private:
  friend class AnalyticsConsentGate;
  std::optional<std::string> appInstanceId_;
  std::optional<bool> granted_;
  std::deque<std::function<void()>> held_;
  bool overflowLogged_ = false;
  static inline engine::Weak<FirebaseManager> instance_;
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
