#pragma once
// What every advert network adapter does the same way: the two video counters of the preferences
// store, subscriptions to the network's callbacks that end with the adapter, work put off to the end
// of the frame, the wait after a rewarded video's close, the retries of a failed banner load, and the
// audience network's data-processing options on consent. Main thread only.
#include <algorithm>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "engine/Routine.h"
#include "sdk/ads/IAdsProvider.h"

namespace sdk::ads::adapter {

// Rewarded videos started (less those that failed to play) and closed without their reward; read and
// counted through StoredCount and AddToStoredCount (Numbers.h).
inline constexpr const char* ShowedVideoKey = "qvsdk_showed_video";
inline constexpr const char* CanceledVideoKey = "qvsdk_canceled_video";

// Subscriptions that remember how to end themselves, so an adapter leaves the network clean.
class Subscriptions {
 public:
  Subscriptions() = default;
  Subscriptions(const Subscriptions&) = delete;
  Subscriptions& operator=(const Subscriptions&) = delete;
  ~Subscriptions() { Clear(); }

  template <class E, class F>
  void Listen(E& event, F&& handler) {
    const engine::Subscription id = event.Add(std::forward<F>(handler));
    offs_.push_back([&event, id] { event.Remove(id); });
  }
  void Clear() {
    for (auto& off : offs_)
      off();
    offs_.clear();
  }

 private:
  std::vector<std::function<void()>> offs_;
};

// Runs `work` after this frame has been drawn, so listeners run after the network's callback returned.
engine::Routine AtEndOfFrame(std::function<void()> work);

// One second of real time after a rewarded video's close, so a reward callback that comes after the
// close still counts: then success when `wasRewarded`, otherwise a counted cancellation, after
// which `lateRewardWatch` is set until the next video starts (a reward then came too late).
engine::Routine VideoEndWait(const bool& wasRewarded, IAdsProvider& provider, bool& lateRewardWatch);
// A reward callback: when it comes after the video already counted as cancelled, the inspector
// hears that the reward came too late.
void NoteReward(IAdsProvider& provider, bool& lateRewardWatch);

// What the network did with one format's supply, for the adapter's sink.
inline void ReportSupply(IAdsProvider& provider, AdFormat format, SupplyEvent event,
                         std::string_view error = {}, double retryInSeconds = -1) {
  provider.DecisionSink().Supply(format, AdSource::Network, event, error, retryInSeconds);
}

// A failed load is tried again after 0, 2, 4 … s: 2 s longer for every failure in a row.
inline constexpr float kRetryStepSeconds = 2;
// Where a banner's retries stop growing: a device that stays offline asks for one twice a minute.
inline constexpr float kBannerRetryCapSeconds = 30;

inline float RetryDelaySeconds(int failures, float cap = std::numeric_limits<float>::infinity()) {
  return std::min(kRetryStepSeconds * static_cast<float>(failures), cap);
}

// The retry of a failed banner load, one at a time. While it waits, the adapter loads no other banner
// (a show only marks the banner wanted), so a refresh in the frame of a failure cannot start a second
// chain of loads.
class BannerRetry {
 public:
  bool Waiting() const { return waiting_; }
  void Loaded() { failures_ = 0; }
  // Waits until the end of the frame after the first failure in a row, then 2, 4 … s, at most
  // kBannerRetryCapSeconds, then runs `reload` (which checks that the banner is still wanted).
  engine::Routine AfterFailure(std::function<void()> reload);

 private:
  int failures_ = 0;
  bool waiting_ = false;
};

// The audience network reads its data-processing options from the device's social SDK settings; an
// empty list means no limited data use. Set when the player has consented.
void SetAudienceNetworkDataProcessing(IDecisionSink& sink);

}  // namespace sdk::ads::adapter
