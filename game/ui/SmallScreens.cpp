/*
 * Drives the alert after a failed video, the rating prompt, the settings panel, the tap hint, and
 * the shop with the button that opens it. Apart from the tap hint, which just polls, each screen
 * hooks its clicks and events in Awake and must remove the same ones in OnDestroy. A caller's flow
 * can wait on the alert or the rating prompt: its callback is stored, then taken out with
 * std::exchange when the panel closes or the scene goes, so it cannot run twice. Object references
 * may be null and are tested before use.
 */
#include "game/ui/SmallScreens.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/Input.h"
#include "engine/Time.h"
#include "framework/core/Config.h"
#include "framework/core/Core.h"
#include "game/state/Formats.h"
#include "game/state/Manager.h"
#include "game/ui/Loading.h"
#include "game/ui/RunStats.h"
#include "game/ui/Sounds.h"

namespace game::ui {

using state::Manager;

namespace {

// Triangle wave between 0 and `length`, repeating every 2 * length. With length 0.25, t = 0.3 is
// past the peak and gives 0.5 - 0.3 = 0.2. A negative t mirrors a positive one, and the early
// return keeps a zero divisor out of fmod.
float PingPong(float t, float length) {
  if (length <= 0) return 0;
  const float cycle = std::fmod(std::abs(t), 2 * length);
  return cycle <= length ? cycle : 2 * length - cycle;
}

}  // namespace

// [SECTION] Alert

void Alert::Awake() {
  Panel::Awake();
  Videos::OnVideoResult.Add(this, &Alert::Show);
  if (auto* b = closeButton.Get()) b->OnClick.Add(this, &Alert::Close);
}

void Alert::OnDestroy() {
  Videos::OnVideoResult.Remove(this, &Alert::Show);
  if (auto* b = closeButton.Get()) b->OnClick.Remove(this, &Alert::Close);
  // The scene goes with the alert up: whoever waits for the player goes on.
  if (Action action = std::exchange(_onClose, nullptr)) action();
}

// Success needs no message, so the flow continues at once and the panel stays as it was. Any other
// result keeps the continuation until Close or OnDestroy takes it.
void Alert::Show(VideoResult videoResult, Action onContinue) {
  if (videoResult == VideoResult::Success) {
    if (onContinue) onContinue();
    return;
  }
  if (auto* label = title.Get()) label->SetText("sorry");
  if (auto* label = message.Get())
    label->SetText(videoResult == VideoResult::Cancellation ? "video_cancelled" : "video_failed");
  if (auto* label = button.Get()) label->SetText("ok");
  // A second alert before the first was closed continues the first one's flow too.
  if (Action earlier = std::exchange(_onClose, std::move(onContinue))) earlier();
  SetActive(true);
}

// Empties _onClose before handing the callback to SetActive, so OnDestroy finds nothing left to
// run a second time.
void Alert::Close() {
  SetActive(false, false, std::exchange(_onClose, nullptr));
}

// [SECTION] Rating prompt

namespace {
// Adapter through which code that knows only state::IRateUs can ask for the prompt.
class RateUsLink final : public state::IRateUs {
 public:
  void Show(state::Action onHide) override { RateUs::Show(std::move(onHide)); }
};
}  // namespace

// Built on first use and shared by the prompts of different scenes; the answer starts as false.
state::Property<bool>& RateUs::Done() {
  static state::Property<bool> done(DoneKey, false);
  return done;
}

RateUs* RateUs::Instance() {
  return engine::FindInstance(_instance);
}

state::IRateUs& RateUs::Link() {
  static RateUsLink link;
  return link;
}

// With no prompt in the scene the caller continues immediately. Otherwise onHide moves to the
// shared slot and Modals decides when Open runs.
void RateUs::Show(Action onHide) {
  RateUs* prompt = Instance();
  if (!prompt) {
    if (onHide) onHide();
    return;
  }
  // Kept here while the prompt waits for another popup to close, so the flow still continues if the
  // scene goes first.
  _onHide.Get() = std::move(onHide);
  // Modals drops the opening once the prompt is gone, so the plain pointer is safe (and small
  // enough for the action to hold without the heap).
  Modals::Open(*prompt, [prompt] { prompt->Open(); });
}

void RateUs::Open() {
  state::IServices& services = Manager::Services();
  // Tested when the prompt's turn comes, since the answers may change while it waits. Leaving
  // through Hide matters: it hands on the stored onHide, where a bare return would leave the
  // caller's flow stopped.
  if (services.ReviewMode() || !services.RatingEnabled() || Done().Value()) {
    Hide();
    return;
  }
  if (auto* wobble = accept.Get()) wobble->PlayAnimation(0.5f);
  Count(&RunStats::ratePrompts);
  SetActive(true);
}

void RateUs::Hide() {
  if (auto* wobble = accept.Get()) wobble->StopAnimation();
  SetActive(false, false, std::exchange(_onHide.Get(), nullptr));
}

void RateUs::Accept() {
  // Set before Hide lets the waiting flow go on, so a later Open finds the rating done and hides
  // straight away.
  Done().SetValue(true);
  Manager::Services().ShowRateUs();
  Hide();
}

void RateUs::Awake() {
  Panel::Awake();
  _instance = this;
  if (auto* wobble = accept.Get()) wobble->InitializeAnimation(-5.0f, 1.0f, 2.0f);
  if (auto* b = acceptButton.Get()) b->OnClick.Add(this, &RateUs::Accept);
  if (auto* b = closeButton.Get()) b->OnClick.Add(this, &RateUs::Hide);
}

void RateUs::OnDestroy() {
  if (auto* b = acceptButton.Get()) b->OnClick.Remove(this, &RateUs::Accept);
  if (auto* b = closeButton.Get()) b->OnClick.Remove(this, &RateUs::Hide);
  // A newer prompt may have taken over _instance in its Awake; the shared _onHide then belongs to
  // that one and must be left alone.
  if (_instance.Get() == this) {
    _instance = nullptr;
    // The scene goes with the prompt up, or waiting: the level-up flow still continues.
    if (Active() || Modals::Waiting(*this))
      if (Action action = std::exchange(_onHide.Get(), nullptr)) action();
  }
}

void RateUs::Update() {
  // Pulses the star's alpha between 0.25 and 1 once per second: the wave has a period of 1.5 and
  // its input grows by 1.5 per second, so half a second in gives 0.25 + 0.75 = 1. Unscaled time
  // keeps it moving when game time is slowed or stopped.
  if (auto* image = star.Get()) image->color.a = 0.25f + PingPong(engine::Time::UnscaledTime() * 1.5f, 0.75f);
}

// [SECTION] Settings

namespace {

struct LocalizedUrls {
  std::string isoLanguageCode, privacyPolicyUrl, termsOfServiceUrl;
  void ReadFields(const framework::core::ConfigReader& reader) {
    reader.Read("isoLanguageCode", isoLanguageCode);
    reader.Read("privacyPolicyUrl", privacyPolicyUrl);
    reader.Read("termsOfServiceUrl", termsOfServiceUrl);
  }
};

class LegalAddressesNode final : public framework::core::ConfigNode {
 public:
  std::string privacyPolicyUrl, termsOfServiceUrl;
  std::vector<LocalizedUrls> localizedUrls;

 protected:
  void ReadFields(const framework::core::ConfigReader& reader) override {
    reader.Read("privacyPolicyUrl", privacyPolicyUrl);
    reader.Read("termsOfServiceUrl", termsOfServiceUrl);
    reader.Read("localizedUrls", localizedUrls);
  }
};

}  // namespace

bool Settings::IsWebAddress(const std::string& url) {
  std::string lower(url);
  // The parameter is unsigned char because tolower is undefined for negative char values other
  // than EOF.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  std::size_t rest = 0;
  if (lower.rfind("https://", 0) == 0) {
    rest = 8;
  } else if (lower.rfind("http://", 0) == 0) {
    rest = 7;
  } else {
    return false;
  }
  if (rest >= url.size() || url[rest] == '/') return false;  // no host
  // Printable ASCII without spaces or quotes: one address, nothing to split or expand.
  return std::all_of(url.begin(), url.end(), [](unsigned char c) {
    return c > 0x20 && c < 0x7F && c != '"' && c != '\'' && c != '`' && c != '\\' && c != '<' && c != '>';
  });
}

Settings::Addresses& Settings::Links() {
  static engine::RunLocal<Addresses> addresses;
  return addresses.Get();
}

// Called on each click of a legal link but does its work once. The flag goes up before the lookup,
// so a missing configuration is warned about here a single time; the addresses then stay empty and
// Open refuses them.
void Settings::Initialize() {
  if (Links().read) return;
  Links().read = true;
  Links().ppUrl.clear();
  Links().tosUrl.clear();
  auto node = framework::core::Core::Config().GetDeserializedPropertyTree<LegalAddressesNode>(PropertyKey);
  if (!node) {
    engine::Debug::LogWarning(std::string("Settings: no \"") + PropertyKey +
                              "\" configuration; the legal links stay inert");
    return;
  }
  Links().ppUrl = node->privacyPolicyUrl;
  Links().tosUrl = node->termsOfServiceUrl;
  const std::string language = engine::Application::LanguageCode(engine::Application::SystemLanguage());
  // The general addresses stand unless an entry matches the system language. The first match wins
  // and replaces both, so an entry with one address blank makes Open refuse that link.
  for (const auto& entry : node->localizedUrls) {
    if (entry.isoLanguageCode != language) continue;  // exact: "DE" is not "de"
    Links().ppUrl = entry.privacyPolicyUrl;
    Links().tosUrl = entry.termsOfServiceUrl;
    break;
  }
}

void Settings::Open(const std::string& url) {
  if (!IsWebAddress(url)) {
    engine::Debug::LogWarning("Settings: refusing to open \"" + url +
                              "\": only http and https addresses are opened");
    return;
  }
  engine::Application::OpenURL(url);
}

void Settings::ShowPp() {
  Initialize();
  Open(Links().ppUrl);
}

void Settings::ShowTos() {
  Initialize();
  Open(Links().tosUrl);
}

namespace {

using framework::privacy::ConsentStatus;
using framework::privacy::ConsentType;
using framework::privacy::IConsentService;

// Looked up afresh at each use, because the framework may tear the service down while the panel
// still exists.
IConsentService* ConsentServiceNow() {
  return framework::core::Core::GetService<IConsentService>();
}

// A missing service reads as Unknown, which also gives the analytics entry its disabled look.
ConsentStatus StatusOf(ConsentType type) {
  IConsentService* service = ConsentServiceNow();
  return service ? service->GetConsentStatus(type) : ConsentStatus::Unknown;
}

// "consent_analytics_granted", "consent_privacy_unknown", ...
std::string StatusKey(std::string_view consent, ConsentStatus status) {
  const char* word = status == ConsentStatus::Granted  ? "granted"
                     : status == ConsentStatus::Denied ? "denied"
                                                       : "unknown";
  return std::string("consent_").append(consent).append("_").append(word);
}

}  // namespace

void Settings::ToggleAnalytics() {
  const ConsentStatus now = StatusOf(ConsentType::Analytics);
  IConsentService* service = ConsentServiceNow();
  // Before the first answer the privacy popup asks; the entry only changes an answer given.
  if (!service || now == ConsentStatus::Unknown) return;
  const ConsentStatus next = now == ConsentStatus::Granted ? ConsentStatus::Denied : ConsentStatus::Granted;
  // The labels follow the service's change event, so nothing waits on the answer here.
  service->ChangeConsentStatusAsync(ConsentType::Analytics, next).Forget();
}

void Settings::ShowConsents() {
  const ConsentStatus privacy = StatusOf(ConsentType::PrivacyPolicy);
  const ConsentStatus analytics = StatusOf(ConsentType::Analytics);
  if (auto* label = privacyStatus.Get()) label->SetText(StatusKey("privacy", privacy));
  if (auto* label = analyticsStatus.Get()) label->SetText(StatusKey("analytics", analytics));
  if (auto* label = analyticsAction.Get())
    label->SetText(analytics == ConsentStatus::Granted ? "consent_analytics_turn_off"
                                                       : "consent_analytics_turn_on");
  // The action text is the same for Denied and Unknown; the disabled look sets Unknown apart, the
  // state in which ToggleAnalytics ignores the click.
  ApplyLook(_analyticsGraphics, analytics != ConsentStatus::Unknown, disabledMat);
}

void Settings::ToggleSound() {
  Sounds::SoundOn().SetValue(!Sounds::SoundOn().Value());
  ShowSwitches();
}

void Settings::ToggleMusic() {
  Sounds::MusicOn().SetValue(!Sounds::MusicOn().Value());
  ShowSwitches();
}

// The toggles call this themselves after changing a property, so another way of switching sound or
// music added to this panel must call it too.
void Settings::ShowSwitches() {
  if (auto* label = soundLabel.Get()) label->SetText(Sounds::SoundOn().Value() ? "sound_on" : "sound_off");
  if (auto* label = musicLabel.Get()) label->SetText(Sounds::MusicOn().Value() ? "music_on" : "music_off");
}

// Remembers which service it subscribed to, because UnhookConsents removes the handler only from
// that same one. The handler captures `this`, so it must be gone before the panel is.
void Settings::HookConsents() {
  _consents = ConsentServiceNow();
  if (_consents)
    _consentChanges =
        _consents->ConsentStatusChanged.Add([this](ConsentType, ConsentStatus) { ShowConsents(); });
}

void Settings::UnhookConsents() {
  // A service the framework has torn down took its subscriptions with it.
  if (_consents && ConsentServiceNow() == _consents) _consents->ConsentStatusChanged.Remove(_consentChanges);
  _consents = nullptr;
  _consentChanges = 0;
}

void Settings::Awake() {
  Panel::Awake();
  if (auto* b = closeButton.Get()) b->OnClick.Add(this, &Settings::Hide);
  if (auto* b = ppButton.Get()) b->OnClick.Add(this, &Settings::ShowPp);
  if (auto* b = tosButton.Get()) b->OnClick.Add(this, &Settings::ShowTos);
  if (auto* b = analyticsButton.Get()) {
    // Collected before ShowConsents runs below, which applies the enabled or disabled look to
    // these graphics.
    CollectGraphics(b->GetGameObject(), _analyticsGraphics);
    b->OnClick.Add(this, &Settings::ToggleAnalytics);
  }
  if (auto* b = soundButton.Get()) b->OnClick.Add(this, &Settings::ToggleSound);
  if (auto* b = musicButton.Get()) b->OnClick.Add(this, &Settings::ToggleMusic);
  HookConsents();
  // The change event covers later answers; the present state has to be drawn once here.
  ShowConsents();
  ShowSwitches();
}

void Settings::OnDestroy() {
  UnhookConsents();
  if (auto* b = closeButton.Get()) b->OnClick.Remove(this, &Settings::Hide);
  if (auto* b = ppButton.Get()) b->OnClick.Remove(this, &Settings::ShowPp);
  if (auto* b = tosButton.Get()) b->OnClick.Remove(this, &Settings::ShowTos);
  if (auto* b = analyticsButton.Get()) b->OnClick.Remove(this, &Settings::ToggleAnalytics);
  if (auto* b = soundButton.Get()) b->OnClick.Remove(this, &Settings::ToggleSound);
  if (auto* b = musicButton.Get()) b->OnClick.Remove(this, &Settings::ToggleMusic);
}

// [SECTION] Tap hint

void Tip::Awake() {
  // The template's scales and alpha are the rest pose. Update multiplies these stored values, not
  // the current ones, so the pulse does not compound from frame to frame.
  _circle = ObjectContainer(circle.Get());
  if (auto* go = _circle.sceneObject.Get()) _circleScale = go->LocalScale();
  if (auto* go = hand.Get()) _handScale = go->LocalScale();
  if (auto* image = _circle.image.Get()) _circleAlpha = image->color.a;
}

// One clock, t, drives both visibility and motion. Showing the hint resets t to 0; past
// DisableTime it hides, and past EnableTime it shows again, so EnableTime must be the larger of
// the two. Between StartTime and EndTime the hand and circle play the press.
void Tip::Update() {
  Panel* hint = panel.Get();
  if (!hint) return;
  // A loading animation suspends the hint at any time, while a loading screen that is merely
  // active holds it back only until the clock is first set.
  if (Loading::IsAnimInProgress() || (Loading::IsActive() && !_initialized)) return;
  const double now = engine::Time::UnscaledTimeAsDouble();
  if (!_initialized) {
    _initialized = true;
    // Starts the clock at t = 2.2, which takes that much off the first wait for EnableTime.
    _tick = now - 2.2;
  }
  // A press moves the clock to the end of the visible period: a showing hint goes once t passes
  // DisableTime, and a hidden one waits another EnableTime - DisableTime seconds.
  if (engine::Input::GetMouseButtonDown(0)) _tick = now - DisableTime;
  double t = now - _tick;
  if (t > EnableTime && !hint->Active()) {
    hint->SetActive(true);
    _tick = now;
    t = 0;
  }
  if (t > DisableTime && hint->Active()) hint->SetActive(false);

  const float ft = static_cast<float>(t);
  // p swings from 0 to 0.25 and back. At p = 0 the hand has its full size and the circle 0.75 of
  // its own, with its full stored alpha; at p = 0.25 the hand is at 0.75, the circle at 1 and its
  // alpha at 0. Outside the press the circle is invisible.
  const float p = PingPong((ft - StartTime) * Speed, 0.25f);
  const bool pressing = StartTime < ft && ft < EndTime;
  const float handFactor = pressing ? 1 - p : 1;
  const float circleFactor = pressing ? 0.75f + p : 0.75f;
  const float alpha = pressing ? _circleAlpha * (1 - 4 * p) : 0;
  auto* handObject = hand.Get();
  auto* circleObject = _circle.sceneObject.Get();
  if (ft < EndTime) {
    if (handObject) handObject->SetLocalScale(_handScale * handFactor);
    if (circleObject) circleObject->SetLocalScale(_circleScale * circleFactor);
  } else {
    // After the press the scales ease back, covering 20 * dt of the remaining distance each frame,
    // about a third at 60 frames per second. The clamp keeps a long frame from overshooting the
    // target.
    const float k = std::clamp(20 * engine::Time::UnscaledDeltaTime(), 0.0f, 1.0f);
    if (handObject) {
      const glm::vec3 s = handObject->LocalScale();
      handObject->SetLocalScale(s + (_handScale * handFactor - s) * k);
    }
    if (circleObject) {
      const glm::vec3 s = circleObject->LocalScale();
      circleObject->SetLocalScale(s + (_circleScale * circleFactor - s) * k);
    }
  }
  if (auto* image = _circle.image.Get()) image->color.a = alpha;
}

// [SECTION] Shop

namespace {
// Meant for amounts of zero or more: an overflow in either direction returns the largest 64-bit
// value and skips the remaining terms.
std::int64_t SaturatingSum(std::initializer_list<std::int64_t> values) {
  std::int64_t sum = 0;
  for (std::int64_t v : values)
    if (__builtin_add_overflow(sum, v, &sum)) return std::numeric_limits<std::int64_t>::max();
  return sum;
}
}  // namespace

// Prices of 100, 250 and 400 make an offer of 750 coins.
std::int64_t Shop::VideoCoinsFor(std::int64_t pumps, std::int64_t advertising, std::int64_t prices) {
  return SaturatingSum({pumps, advertising, prices});
}

void Shop::Awake() {
  Panel::Awake();
  if (auto* button = videoButton.Get()) {
    CollectGraphics(*button, _videoGraphics);
    // Kept so that OnDestroy unsubscribes from the same button component that was found here.
    if ((_videoClick = button->GetComponent<engine::Button>()))
      _videoClick->OnClick.Add(this, &Shop::ShowVideo);
  }
  if (auto* b = closeButton.Get()) b->OnClick.Add(this, &Shop::Hide);
  Manager::OnShopVideoAvailabilityChange.Add(this, &Shop::OnAvailability);
}

void Shop::OnDestroy() {
  Manager::OnShopVideoAvailabilityChange.Remove(this, &Shop::OnAvailability);
  if (auto* b = _videoClick.Get()) b->OnClick.Remove(this, &Shop::ShowVideo);
  if (auto* b = closeButton.Get()) b->OnClick.Remove(this, &Shop::Hide);
}

// Fixes the offer for this opening: the label and ShowVideo both use _videoCoins, so the reward
// matches the amount on display. OnShow fires last, after the content is filled and the panel is
// told to open.
void Shop::Show() {
  // Saturating: three top prices of a late world must not wrap to a negative offer.
  _videoCoins = VideoCoinsFor(Manager::GetUpgradePrice(Manager::Pumps().Value()),
                              Manager::GetUpgradePrice(Manager::Advertising().Value()),
                              Manager::GetUpgradePrice(Manager::Prices().Value()));
  if (auto* label = videoCoinsLabel.Get()) label->SetText(state::Formats::GetCurrency(_videoCoins));
  UpdateVideoButton(Manager::ShopVideoAvailable(), false);
  // Forgets the last second drawn, so ShowCountdown refreshes the label even if the number is the
  // same as at the previous opening.
  _countdown = -1;
  ShowCountdown();
  SetActive(true);
  OnShow.Invoke();
}

void Shop::Update() {
  if (Active()) ShowCountdown();
}

// Rounds up, so 0.2 seconds left still reads as 1 and the label goes only when the wait is over.
// Update calls this each frame while the shop is open; the cached second keeps text from being
// formatted again until the number changes.
void Shop::ShowCountdown() {
  const int left = static_cast<int>(std::ceil(Manager::ShopVideoSecondsLeft()));
  if (left == _countdown) return;
  _countdown = left;
  auto* label = videoCountdown.Get();
  if (!label) return;
  label->GetGameObject().SetActive(left > 0);
  if (left > 0) label->SetText("shop_video_in", state::Formats::GetTime(left));
}

// Show passes false for `animate`, so the indicator is simply there when the shop opens. The
// object is activated before PlayAnimation so that the pop starts on an active object.
void Shop::UpdateVideoButton(bool available, bool animate) {
  if (auto* pop = videoIndicator.Get()) {
    pop->GetGameObject().SetActive(available);
    if (available && animate) pop->PlayAnimation(0);
    if (!available) pop->StopAnimation();
  }
  ApplyLook(_videoGraphics, available, disabledMat);
}

void Shop::ShowVideo() {
  if (!Manager::ShopVideoAvailable()) return;
  // The callback copies the coin amount and does not capture `this`, so it can still pay out after
  // the shop is gone. A result other than Success pays nothing and leaves the shop's video tick as
  // it was.
  Videos::ShowVideo(Video::Placement::Shop, [coins = _videoCoins](Result result) {
    if (result != Result::Success) return;
    // The amount offered when the shop opened, whatever the prices are now.
    Manager::Coins().SetValue(SaturatingSum({Manager::Coins().Value(), coins}));
    Manager::SetShopVideoTick(engine::Time::UnscaledTime());
  });
}

void Shop::Hide() {
  // Passed as SetActive's callback, not called after it, which leaves the moment of the
  // interstitial to the panel.
  SetActive(false, false, [] { Manager::ShowInterstitial(state::InterstitialSite::Shop); });
}

void ShopButton::Awake() {
  // Draws the present availability without the pop; later changes arrive through the event.
  SetIndicator(Manager::ShopVideoAvailable(), false);
  Manager::OnShopVideoAvailabilityChange.Add(this, &ShopButton::OnAvailability);
  if ((_button = ButtonWidget())) _button->OnClick.Add(this, &ShopButton::Clicked);
}

void ShopButton::OnDestroy() {
  Manager::OnShopVideoAvailabilityChange.Remove(this, &ShopButton::OnAvailability);
  if (auto* b = _button.Get()) b->OnClick.Remove(this, &ShopButton::Clicked);
}

// Follows the same rule as Shop::UpdateVideoButton: the pop plays only for an available video with
// `animate` set, and losing availability stops it.
void ShopButton::SetIndicator(bool available, bool animate) {
  auto* pop = indicator.Get();
  if (!pop) return;
  pop->GetGameObject().SetActive(available);
  if (available && animate) pop->PlayAnimation(0);
  if (!available) pop->StopAnimation();
}

void ShopButton::Clicked() {
  if (auto* panel = shop.Get()) panel->Show();
}

}  // namespace game::ui
