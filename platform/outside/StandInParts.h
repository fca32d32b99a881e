#pragma once
// What the stand-ins of the advert networks share: their device-log lines, their later answers, the
// per-format profile fields and the full-screen card of a shown advert. Main thread only.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "engine/GameObject.h"
#include "engine/Ui.h"
#include "platform/DeviceProfile.h"
#include "platform/outside/FullScreenAdvert.h"
#include "platform/outside/StandIns.h"

namespace platform::outside::parts {

void RecordCall(const char* service, const char* method, nlohmann::ordered_json args);
void RecordAnswer(const char* service, const char* event, nlohmann::ordered_json detail = nullptr);
// A fixed text as the detail: made into JSON only while the device log records.
void RecordAnswer(const char* service, const char* event, const char* detail);

// Runs `work` later unless the stand-in that scheduled it is gone.
void Later(const std::shared_ptr<bool>& alive, double seconds, std::function<void()> work);

// The end of a shown rewarded advert in the profile's order: closed early (no reward); or the reward
// and the close `rewardDelaySeconds` apart, the close first with `rewardAfterClose`.
void EndRewarded(const std::shared_ptr<bool>& alive, const RewardedProfile& profile, bool early,
                 std::function<void()> reward, std::function<void()> close);

// Loads `slot` as the profile's format says: after `loadSeconds`, the slot's `failed` (no fill) or
// `loaded`, then its `expired` once after `expireSeconds` unless the advert was used meanwhile.
// Nothing while a load runs or an advert is held; answers whether a load started.
bool LoadSlot(const std::shared_ptr<bool>& alive, AdSlot& slot, const AdFormatProfile& format);

AdFormatProfile ReadFormat(ProfileReader& r, AdFormatProfile defaults);
// The rewarded object's fields beyond the format's (watch, reward timing).
void ReadRewarded(ProfileReader& r, RewardedProfile& profile);
// A network section of a start-up latency and the three formats ("mediation", "huaweiAds").
void ReadNetwork(ProfileReader& r, MediationProfile& profile);
// `--videos`, applied to a network's rewarded answers.
void ApplyVideoAnswer(RewardedProfile& rewarded, std::optional<VideoAnswer> answer);

// [SECTION] What a shown advert looks like (AdvertLooks.cpp)

// What a full-screen advert card says besides its "Ad" mark, countdown and close button.
struct AdvertCardLook {
  const char* kind = "";     // large, near the top ("Rewarded video"); empty: none
  const char* note = "";     // a line under it; empty: none
  bool rewarded = false;     // the countdown says "Reward in N", then that the reward is earned
  bool playerFrame = false;  // a video player's frame with a play mark, for a network's own advert
  bool content = false;      // the caller's layer over the card shows
};

// The card covers the game as a real advert does, opaque, laid out on a 1080 x 1920 canvas that
// expands to the screen's shape: the "Ad" mark top left, the close button top right (it runs
// `onClose`; window runs), the look's texts and the countdown near the bottom. One card at a time;
// showing another replaces it. The card is made once and refilled, hidden in between. Answers the
// caller's layer over the card, shown with `look.content` and kept between shows, for callers that
// lay out their own advert there (the publisher's web views: the promoted game's picture, name and
// call to action).
engine::GameObject* ShowAdvertCard(const AdvertCardLook& look, double seconds, std::function<void()> onClose);
// Counts the shows, so a show's end can hide the card only while it is still that show's.
std::uint64_t AdvertCardShow();
void HideAdvertCard();
void HideAdvertCard(std::uint64_t show);

// A banner strip along the bottom edge, in the band the game keeps clear for it: `aspect` (width /
// height) is the banner's, its height fixed, on a canvas named `name` under the device's dialogs. It
// carries the "Ad" mark over its content; answers the content's rectangle (the strip's whole) for
// the caller to fill. A strip of the same name is made once and shown again with what the caller
// left in it; hiding keeps it.
engine::GameObject* ShowBannerStrip(const char* name, float aspect);
void HideBannerStrip(const char* name);
// The advert networks' banner: a strip saying what it is, as their card does for full-screen ones.
inline constexpr const char* kNetworkBannerName = "NetworkBanner";
void ShowNetworkBanner();
void HideNetworkBanner();

// The "Ad" mark: "Ad" on a small yellow tab of `height`, at `position` from `anchor` of its parent.
engine::GameObject* AddAdMark(engine::GameObject* parent, glm::vec2 anchor, glm::vec2 position, float height);
// A rectangle of `size` at `position` from its parent's `anchor`.
engine::GameObject* Place(engine::GameObject* parent, const char* name, glm::vec2 anchor, glm::vec2 position,
                          glm::vec2 size);
// A white centred line of text, `size` high, at `position` from its parent's centre.
engine::Text* AddText(engine::GameObject* parent, const char* name, std::string_view text, float size,
                      glm::vec2 position, bool bold);

// The "ironSource" section's reader (IronSourceStandIn.cpp) and the "huaweiAds" one (HuaweiAdsStandIn.cpp).
void RegisterIronSourceProfileSection();
void RegisterHuaweiAdsProfileSection();

}  // namespace platform::outside::parts
