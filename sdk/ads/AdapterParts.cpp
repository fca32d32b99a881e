/*
 * Holds the timed steps the adapters share: each routine waits, then reports through the caller's
 * function or events. A cancelled video arms the caller's flag, and the next reward callback
 * spends it on one late-reward report.
 */
#include "sdk/ads/AdapterParts.h"

#include "platform/outside/OutsideSdks.h"
#include "sdk/ads/Numbers.h"

namespace sdk::ads::adapter {

engine::Routine AtEndOfFrame(std::function<void()> work) {
  co_await engine::EndOfFrame();
  work();
}

engine::Routine BannerRetry::AfterFailure(std::function<void()> reload) {
  waiting_ = true;
  // The counts 0, 1 and 2 give 0, 2 and 4 s; from 15 on the delay stays at 30.
  const float delay = RetryDelaySeconds(failures_++, kBannerRetryCapSeconds);
  if (delay > 0) {
    co_await engine::SecondsRealtime(delay);
  } else {
    co_await engine::EndOfFrame();
  }
  // Cleared before the reload, so a reload that asks Waiting() may load.
  waiting_ = false;
  reload();
}

engine::Routine VideoEndWait(const bool& wasRewarded, IAdsProvider& provider, bool& lateRewardWatch) {
  co_await engine::SecondsRealtime(1.0f);
  // Read through the reference only after the wait, so the caller's flag must outlive it.
  if (wasRewarded) {
    provider.VideoSuccessEvent.Invoke();
  } else {
    AddToStoredCount(CanceledVideoKey, 1);
    lateRewardWatch = true;
    provider.VideoCaneceledEvent.Invoke();
  }
}

void NoteReward(IAdsProvider& provider, bool& lateRewardWatch) {
  if (!lateRewardWatch) return;
  lateRewardWatch = false;
  Decision late;
  late.format = AdFormat::Rewarded;
  late.source = AdSource::Network;
  late.outcome = Outcome::Cancelled;
  late.reason = Reason::RewardTooLate;
  provider.DecisionSink().Decide(late);
}

void SetAudienceNetworkDataProcessing(IDecisionSink& sink) {
  if (auto* social = platform::outside::OutsideSdks::Social()) {
    social->SetDataProcessingOptions({});
    sink.ConsentSignal("audience network", "data-processing options", "[] (no limited use)");
  }
}

}  // namespace sdk::ads::adapter
