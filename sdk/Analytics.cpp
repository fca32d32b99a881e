/*
 * Turns analytics requests into static calls on a Java wrapper class, once consent allows them.
 * The gated FirebaseBinding methods hand a ...Now function and its arguments to
 * AnalyticsConsentGate::Run, which calls it at once, drops it or queues a copy in
 * FirebaseManager's held_. SetConsent bypasses the gate, since its answer is what empties that
 * queue. AnalyticsTracker sits on top and reports advert outcomes through the same binding, so its
 * events wait for consent too. A JavaException from a wrapper call ends in a logged warning and
 * does not reach the caller.
 */
#include "sdk/Analytics.h"

#include <algorithm>
#include <cmath>

#include "engine/Preferences.h"
#include "framework/logging/Log.h"
#include "platform/Android.h"
#include "platform/Java.h"
#include "sdk/ads/Numbers.h"
#include "sdk/android/AndroidUtils.h"

namespace sdk {

using framework::logging::Log;

// [SECTION] Analytics consent gate

std::optional<bool> AnalyticsConsentGate::Answer() {
  FirebaseManager* manager = FirebaseManager::Instance();
  // Without a manager this looks the same as an unanswered consent, so Run goes on to Hold, which
  // then discards the call.
  return manager ? manager->granted_ : std::nullopt;
}

void AnalyticsConsentGate::Hold(std::function<void()> call) {
  FirebaseManager* manager = FirebaseManager::Instance();
  if (!manager) return;
  // Evicting before the push keeps the queue at 100 entries or fewer: the 101st call pushes out
  // the first.
  if (manager->held_.size() >= Capacity) {
    if (!manager->overflowLogged_)
      Log::Warning("Analytics consent not answered yet: holding only the newest " + std::to_string(Capacity) +
                   " analytics calls, older ones are dropped");
    manager->overflowLogged_ = true;
    manager->held_.pop_front();
  }
  manager->held_.push_back(std::move(call));
}

void AnalyticsConsentGate::Answer(bool granted) {
  FirebaseManager* manager = FirebaseManager::Instance();
  if (!manager) return;
  // Set before the held calls run, so a gated call made from inside one of them sees the new
  // answer instead of being queued again.
  manager->granted_ = granted;
  manager->overflowLogged_ = false;
  std::deque<std::function<void()>> held;
  // Emptying the member first means a held call that reaches the gate again cannot change the
  // deque being looped over, and no call is run twice.
  held.swap(manager->held_);
  if (!granted) {
    if (!held.empty())
      Log::Info("Analytics consent denied: " + std::to_string(held.size()) + " held analytics calls dropped");
    return;
  }
  for (auto& call : held)
    call();
}

// [SECTION] Analytics binding

namespace {
void CallWrapper(std::string_view method, std::initializer_list<platform::JavaValue> args) {
  if (android::AndroidUtils::IsHmsOnly()) return;
  try {
    platform::Java::CallStatic(FirebaseBinding::WrapperClass, method, args);
  } catch (const platform::JavaException& e) {
    Log::Warning(std::string("Analytics wrapper call failed: ") + e.what());
  }
}

// The overload follows the static type of the value. Text has to arrive as std::string: a plain
// const char* would convert to bool and pick putBoolean.
constexpr const char* BundlePut(const std::string&) { return "putString"; }
constexpr const char* BundlePut(std::int64_t) { return "putLong"; }
constexpr const char* BundlePut(double) { return "putDouble"; }
constexpr const char* BundlePut(bool) { return "putBoolean"; }

void LogEventWithParametersNow(const std::string& name, const ads::EventParameters& parameters) {
  if (android::AndroidUtils::IsHmsOnly()) return;
  try {
    // Straight into the bundle, each value by its put: a dictionary of boxed values in between cost
    // a copy of every text and a box on the heap for each, every event. One bundle serves every
    // event, emptied before each: the wrapper reads it during the call and keeps nothing of it, and
    // its slots keep their storage for the next event's keys and texts.
    static const platform::JavaRef bundle = platform::Java::New("android.os.Bundle");
    // Without this, a key set by an earlier event and absent from this one would be sent again.
    bundle->Call("clear");
    for (const auto& [key, value] : parameters)
      std::visit([&key = key](const auto& v) { bundle->Call(BundlePut(v), {key, v}); }, value);
    platform::Java::CallStatic(FirebaseBinding::WrapperClass, "logEvent", {name, bundle});
  } catch (const platform::JavaException& e) {
    Log::Warning(std::string("Analytics wrapper call failed: ") + e.what());
  }
}

void LogEventNow(const std::string& name) {
  CallWrapper("logEvent", {name});
}

// The stored flag is tested when the call runs, not when it is queued, so two held calls with the
// same name log one event. The flag is written before the wrapper call, so a call that fails still
// counts as logged.
void LogEventOnceNow(const std::string& name) {
  const std::string key = "event_" + name + "_tracked";
  if (engine::PlayerPrefs::GetInt(key, 0) == 1) return;
  engine::PlayerPrefs::SetInt(key, 1);
  CallWrapper("logEvent", {name});
}

void SetPropertyNow(const std::string& name, const std::string& value) {
  CallWrapper("setUserProperty", {name, value});
}

void RequestAppInstanceIdNow() {
  CallWrapper("getAppInstanceId", {});
}
}  // namespace

void FirebaseBinding::LogEvent(const std::string& name) {
  AnalyticsConsentGate::Run(LogEventNow, name);
}

void FirebaseBinding::LogEvent(const std::string& name, const ads::EventParameters& parameters) {
  AnalyticsConsentGate::Run(LogEventWithParametersNow, name, parameters);
}

void FirebaseBinding::LogEventOnce(const std::string& name) {
  AnalyticsConsentGate::Run(LogEventOnceNow, name);
}

void FirebaseBinding::SetProperty(const std::string& name, const std::string& value) {
  AnalyticsConsentGate::Run(SetPropertyNow, name, value);
}

void FirebaseBinding::SetConsent(bool granted) {
  // The wrapper learns of the consent before the gate releases the held calls, so they reach it
  // after the grant. On a device with Huawei services only, this call is skipped but the gate is
  // still answered.
  CallWrapper("setConsent", {granted});
  AnalyticsConsentGate::Answer(granted);
}

void FirebaseBinding::RequestAppInstanceId() {
  AnalyticsConsentGate::Run(RequestAppInstanceIdNow);
}

std::string FirebaseBinding::GetAppInstanceId() {
  const FirebaseManager* manager = FirebaseManager::Instance();
  // Empty means there is no manager or no id has arrived yet; AppsFlyerProvider ignores an empty
  // id and waits for AppInstanceIdArrived.
  return manager ? manager->AppInstanceId().value_or("") : std::string();
}

// [SECTION] Advert analytics

const char* AdTypeName(AdType type) {
  switch (type) {
    case AdType::interstitial:
      return "interstitial";
    case AdType::rewarded:
      return "rewarded";
    case AdType::banner:
      return "banner";
  }
  // Reached by a value outside the enumerators, such as one cast from an integer.
  return "";
}

void AnalyticsTracker::TrackDisplay(AdType type, const std::string& placement) {
  if (type == AdType::banner) return;
  // Each call site keeps its parameters, refilled for every event.
  static ads::EventParameters ad{{"ad_type", std::string()}, {"ad_location", std::string()}};
  // Values are listed in the order of the keys in `ad`. Refilling the shared object does not alter
  // events still waiting, because the gate stores its own copy of the parameters.
  FirebaseBinding::LogEvent("ad", ads::Refill(ad, {AdTypeName(type), placement}));
  static ads::EventParameters video{{"ad_location", std::string()}};
  if (type == AdType::rewarded) FirebaseBinding::LogEvent("ad_video", ads::Refill(video, {placement}));
  // The stored count rises whatever the consent answer is; the milestone event alone goes through
  // the gate. A count of 25 logs "ads_25", while 26 logs nothing.
  const int count = ads::AddToStoredCount(DisplayedAdsKey, 1);
  static constexpr int kTrackedNumbers[] = {5, 10, 25, 50, 75, 100, 200};
  if (std::find(std::begin(kTrackedNumbers), std::end(kTrackedNumbers), count) != std::end(kTrackedNumbers))
    FirebaseBinding::LogEvent("ads_" + std::to_string(count));
}

void AnalyticsTracker::TrackFill(AdType type) {
  if (type == AdType::banner) return;
  static ads::EventParameters fill{{"ad_type", std::string()}};
  FirebaseBinding::LogEvent("ad_fill", ads::Refill(fill, {AdTypeName(type)}));
}

void AnalyticsTracker::TrackAdFail(AdType type, const std::string& placement) {
  if (type == AdType::banner) return;
  static ads::EventParameters fail{{"ad_type", std::string()}, {"ad_location", std::string()}};
  FirebaseBinding::LogEvent("ad_fail", ads::Refill(fail, {AdTypeName(type), placement}));
}

void AnalyticsTracker::TrackNoTablet() {
  // A device whose metrics cannot be read also counts as a phone here, and so logs the event.
  if (!IsTablet()) FirebaseBinding::LogEventOnce("no_tablet");
}

bool AnalyticsTracker::IsTabletDiagonal(double widthPixels, double heightPixels, double xdpi, double ydpi) {
  // A density of 0 (or a broken one) cannot measure anything: count it as a phone.
  if (!(xdpi > 0) || !(ydpi > 0) || !std::isfinite(xdpi) || !std::isfinite(ydpi)) return false;
  // Each axis is divided by its own density to get inches. At 320 dpi on both axes, 1200 x 1920
  // pixels is 3.75 x 6 inches, a diagonal of about 7.08, so a tablet; 1080 x 1920 gives about
  // 6.88, so a phone.
  const double inches = std::sqrt(std::pow(heightPixels / ydpi, 2) + std::pow(widthPixels / xdpi, 2));
  return inches >= 7.0;
}

bool AnalyticsTracker::IsTablet() {
  try {
    platform::JavaRef activity =
        platform::Java::GetStatic(platform::kPlayerClass, "currentActivity").AsObject();
    // A null at any step of the chain from activity to resources to metrics ends in the phone
    // answer, before a field is read.
    if (!activity) return false;
    platform::JavaRef resources = activity->Call("getResources").AsObject();
    platform::JavaRef metrics = resources ? resources->Call("getDisplayMetrics").AsObject() : nullptr;
    if (!metrics) return false;
    // The fields may come back as different Java number types, so each is widened to double
    // according to the type it holds.
    auto number = [&](std::string_view field) {
      platform::JavaValue v = metrics->Get(field);
      return v.IsInt()     ? static_cast<double>(v.AsInt())
             : v.IsFloat() ? static_cast<double>(v.AsFloat())
                           : v.AsDouble();
    };
    return IsTabletDiagonal(number("widthPixels"), number("heightPixels"), number("xdpi"), number("ydpi"));
  } catch (const platform::JavaException& e) {
    Log::Warning(std::string("Display metrics could not be read; counting the device as a phone: ") +
                 e.what());
    return false;
  }
}

}  // namespace sdk
