#pragma once
// What the adapters and mechanisms need from the SDK around them: parameters (remote value first,
// then the local configuration) and remote values alone, the remote configuration's fetch event,
// analytics events, the installed-app check and the publisher's own cross-promotion units. The facade
// installs itself at start-up; without a host every parameter is empty and nothing is logged. Main thread
// only.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "engine/Event.h"
#include "sdk/ads/Decisions.h"

namespace sdk::ads {

// Analytics event parameters, in the order they are given.
using ParameterValue = std::variant<std::string, std::int64_t, double, bool>;
using EventParameters = std::vector<std::pair<std::string, ParameterValue>>;

// Gives a call site's own parameters their values for this event, in order, each text into the
// string the parameter already holds: an event sent again reuses the list and its texts' storage.
using ParameterView = std::variant<std::string_view, std::int64_t, double, bool>;
inline const EventParameters& Refill(EventParameters& parameters, std::initializer_list<ParameterView> values) {
  auto value = values.begin();
  for (auto& parameter : parameters) {
    std::visit(
        [&parameter](auto v) {
          if constexpr (std::is_same_v<decltype(v), std::string_view>) {
            if (auto* text = std::get_if<std::string>(&parameter.second))
              text->assign(v);
            else
              parameter.second = std::string(v);
          } else {
            parameter.second = v;
          }
        },
        *value++);
  }
  return parameters;
}

// A cross-promotion advert unit (interstitial, rewarded or banner) as the mechanisms use it.
class ICrossPromoAd {
 public:
  virtual ~ICrossPromoAd() = default;
  virtual void Show() = 0;
  // Banners: off the screen for now, kept for a later showing.
  virtual void Hide() {}
  virtual void Destroy() = 0;
  // Rewarded units: the player watched long enough to earn the reward.
  virtual bool GrantReward() const { return false; }
  engine::Event<> Shown;
  engine::Event<> Hidden;
  engine::Event<> ShowFailed;
  engine::Event<> Clicked;
};

enum class CrossPromoUnit { Interstitial, Rewarded, Banner };

class IAdsHost {
 public:
  virtual ~IAdsHost() = default;
  virtual std::string GetParameter(std::string_view key) const = 0;
  // The remote configuration's own value, without the local fallback ("" when it has none).
  virtual std::string GetRemoteValue(std::string_view) const { return {}; }
  // Whether an app with that package name is installed (it can be launched).
  virtual bool HasApp(std::string_view) const { return false; }
  // The publisher SDK's version ("1.2.3").
  virtual std::string SdkVersion() const { return {}; }
  virtual engine::Event<>& RemoteConfigFetchedSuccessfully() = 0;
  virtual void LogEvent(std::string_view name, const EventParameters& parameters) = 0;
  // An advert of that unit type, or null when the cross-promotion service has none.
  virtual std::shared_ptr<ICrossPromoAd> GetCrossPromoAd(CrossPromoUnit unit) = 0;
  // Why the cross-promotion service has none of that unit now; asks nothing of the device.
  virtual Reason CrossPromoUnavailable(CrossPromoUnit, Detail&) const { return Reason::CrossPromoNotStarted; }
  // What the adverts' start still waits for (consent, attribution, ...); None once they started.
  virtual Reason AdsStartBlocker() const { return Reason::None; }
};

class AdsHost {
 public:
  static IAdsHost* Get() { return host_; }
  static void Set(IAdsHost* host) { host_ = host; }

  static std::string GetParameter(std::string_view key) {
    return host_ ? host_->GetParameter(key) : std::string();
  }
  static std::string GetRemoteValue(std::string_view key) {
    return host_ ? host_->GetRemoteValue(key) : std::string();
  }
  static bool HasApp(std::string_view package) { return host_ && host_->HasApp(package); }
  static std::string SdkVersion() { return host_ ? host_->SdkVersion() : std::string(); }
  static void LogEvent(std::string_view name, const EventParameters& parameters = {}) {
    if (host_) host_->LogEvent(name, parameters);
  }
  static std::shared_ptr<ICrossPromoAd> GetCrossPromoAd(CrossPromoUnit unit) {
    return host_ ? host_->GetCrossPromoAd(unit) : nullptr;
  }
  static Reason CrossPromoUnavailable(CrossPromoUnit unit, Detail& detail) {
    return host_ ? host_->CrossPromoUnavailable(unit, detail) : Reason::CrossPromoNotStarted;
  }
  static Reason AdsStartBlocker() { return host_ ? host_->AdsStartBlocker() : Reason::NoAdapter; }

 private:
  static inline IAdsHost* host_ = nullptr;
};

}  // namespace sdk::ads
