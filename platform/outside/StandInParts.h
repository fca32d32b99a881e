#pragma once
// What the stand-ins of the advert networks share: their device-log lines, their later answers, the
// per-format profile fields and the full-screen card of a shown advert. Main thread only.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "engine/GameObject.h"

#include "platform/DeviceProfile.h"
#include "platform/outside/FullScreenAdvert.h"
#include "platform/outside/StandIns.h"

namespace platform::outside::parts {

void RecordCall(const char* service, const char* method, nlohmann::ordered_json args);
void RecordAnswer(const char* service, const char* event, nlohmann::ordered_json detail = nullptr);

// Runs `work` later unless the stand-in that scheduled it is gone.
void Later(const std::shared_ptr<bool>& alive, double seconds, std::function<void()> work);

// The end of a shown rewarded advert in the profile's order: closed early (no reward); or the reward
// and the close `rewardDelaySeconds` apart, the close first with `rewardAfterClose`.
void EndRewarded(const std::shared_ptr<bool>& alive, const RewardedProfile& profile, bool early,
                 std::function<void()> reward, std::function<void()> close);

// Loads `slot` as the profile's format says: after `loadSeconds`, `failed` (no fill) or `loaded`,
// then `expired` once after `expireSeconds` unless the advert was used meanwhile. Nothing while a
// load runs or an advert is held.
void LoadSlot(const std::shared_ptr<bool>& alive, AdSlot& slot, const AdFormatProfile& format,
              std::function<void()> loaded, std::function<void()> failed, std::function<void()> expired);

AdFormatProfile ReadFormat(ProfileReader& r, AdFormatProfile defaults);
// The rewarded object's fields beyond the format's (watch, reward timing).
void ReadRewarded(ProfileReader& r, RewardedProfile& profile);
// A network section of a start-up latency and the three formats ("mediation", "huaweiAds").
void ReadNetwork(ProfileReader& r, MediationProfile& profile);
// `--videos`, applied to a network's rewarded answers.
void ApplyVideoAnswer(RewardedProfile& rewarded);

// The card covers the game as a real advert does: its kind, a note, a countdown and a close button
// that runs `onClose` (window runs). One card at a time; showing another replaces it. Answers the
// card's root, for callers that add to it (the publisher's web views add the promoted game's picture).
engine::GameObject* ShowAdvertCard(const char* kind, double seconds, std::function<void()> onClose,
                                   const std::string& note = "A stand-in advert");
void HideAdvertCard();

// The "ironSource" section's reader (IronSourceStandIn.cpp) and the "huaweiAds" one (HuaweiAdsStandIn.cpp).
void RegisterIronSourceProfileSection();
void RegisterHuaweiAdsProfileSection();

}  // namespace platform::outside::parts
