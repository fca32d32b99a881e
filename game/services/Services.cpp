#include "game/services/Services.h"

#include <algorithm>
#include <cctype>

#include "engine/Application.h"
#include "engine/Rendering.h"
#include "engine/Time.h"
#include "framework/logging/Log.h"
#include "game/ui/Loading.h"
#include "sdk/QVSDK.h"
#include "sdk/RemoteConfig.h"
#include "sdk/ads/Numbers.h"

namespace game::services {

using framework::logging::Log;

namespace {

class ServicesLink final : public state::IServices {
 public:
  int RatingLevel() const override { return Services::RatingLevel(); }
  int RatingInterval() const override { return Services::RatingInterval(); }
  void ShowInterstitial() override { Services::ShowInterstitial(); }
};

class RemoteConfig final : public state::IRemoteConfig {
 public:
  engine::Event<>& FetchedSuccessfully() override {
    return sdk::FirebaseRemoteConfig::FirebaseRemoteConfigFetchedSuccessfulEvent;
  }
  std::string GetValueForKey(std::string_view key) const override {
    return sdk::FirebaseRemoteConfig::GetValueForKey(key);
  }
};

std::optional<bool> ParseBool(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (text == "true") return true;
  if (text == "false") return false;
  return std::nullopt;
}

std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

bool AllowedRatingScheme(std::string_view url) {
  auto starts = [&](std::string_view prefix) {
    if (url.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
    return true;
  };
  return starts("https://") || starts("http://") || starts("market://");
}

class Doorway final : public ui::IVideoService {
 public:
  void ShowVideo(Video::Placement placement, VideoCallback callback) override {
    Services::ShowVideo(placement, std::move(callback));
  }
};

}  // namespace

ui::IVideoService& Services::VideoDoorway() {
  static Doorway doorway;
  return doorway;
}

state::IServices& Services::ManagerLink() {
  static ServicesLink link;
  return link;
}

state::IRemoteConfig& Services::RemoteConfigLink() {
  static RemoteConfig link;
  return link;
}

double Services::Now() {
  return engine::Time::UnscaledTimeAsDouble();
}

// [SECTION] Lifetime

Services* Services::Create() {
  if (Services* existing = Instance()) return existing;
  engine::GameObject* object = engine::GameObject::Create("Services");
  engine::GameObject::DontDestroyOnLoad(object);
  return object->AddComponent<Services>();
}

Services* Services::Instance() {
  return engine::FindInstance(instance_);
}

void Services::Awake() {
  instance_ = this;
  engine::Application::SetTargetFrameRate(60);
  auto listen = [this](engine::Event<>& event, auto handler) {
    const auto id = event.Add(std::move(handler));
    unsubscribers_.push_back([&event, id] { event.Remove(id); });
  };
  listen(sdk::QVSDK::VideoSuccessEvent, [this] { OnSuccess(); });
  listen(sdk::QVSDK::VideoFailEvent, [this] { OnFail(); });
  listen(sdk::QVSDK::VideoCancelEvent, [this] { OnCancel(); });
  listen(sdk::FirebaseRemoteConfig::FirebaseRemoteConfigFetchedSuccessfulEvent, [this] { ApplyRemoteParameters(); });
  // The run's advert figures.
  listen(sdk::QVSDK::VideoDisplayEvent, [] {
    ++stats_.rewarded.shown;
    if (!stats_.firstAdvertSecond) stats_.firstAdvertSecond = Now();
  });
  listen(sdk::QVSDK::InterstitialDisplayEvent, [] {
    ++stats_.interstitial.shown;
    const double now = Now();
    if (!stats_.firstAdvertSecond) stats_.firstAdvertSecond = now;
    if (stats_.lastInterstitialShown) {
      const double gap = now - *stats_.lastInterstitialShown;
      stats_.smallestInterstitialGap = std::min(stats_.smallestInterstitialGap.value_or(gap), gap);
    }
    stats_.lastInterstitialShown = now;
  });
  listen(sdk::QVSDK::InterstitialFailEvent, [] { ++stats_.interstitial.failed; });
  if (appVersion_.empty()) appVersion_ = engine::Application::Version();
  sdk::QVSDK::StartQVSDK();
}

void Services::OnDestroy() {
  for (auto& off : unsubscribers_)
    off();
  unsubscribers_.clear();
}

void Services::ResetForTests() {
  videoCallback_ = nullptr;
  videoPlacementId_ = 0;
  videoTick_ = interstitialTick_ = -60;
  videoToInterstitialInterval_ = 10;
  interstitialInterval_ = 60;
  interstitialEnabled_ = true;
  storeVersion_.clear();
  reviewMode_.reset();
  ratingUrl_ = DefaultRatingUrl;
  ratingLevel_ = 3;
  ratingInterval_ = 5;
  ratingEnabled_ = true;
  crossPromoEnabled_ = false;
  configReady_ = false;
  openUrl_ = nullptr;
  appVersion_.clear();
  instance_ = nullptr;
  stats_ = {};
  showingVideo_ = false;
  ui::Videos::OnVideoResult.Clear();
  OnConfigLoad.Clear();
}

// [SECTION] Rewarded videos

void Services::ShowVideo(Video::Placement placement, VideoCallback callback) {
  Services* self = Instance();
  if (!self) {
    // No bridge in this scene: nobody could ever answer, so say so now.
    if (callback) callback(Result::Fail);
    return;
  }
  self->Begin(placement, std::move(callback));
}

void Services::Begin(Video::Placement placement, VideoCallback callback) {
  ++stats_.rewarded.requested;
  if (videoCallback_) {
    // One request at a time; a second one is answered at once instead of being lost.
    Log::Warning("Services: a video is already pending; the new request fails");
    ++stats_.rewarded.failed;
    if (callback) callback(Result::Fail);
    return;
  }
  videoCallback_ = callback ? std::move(callback) : VideoCallback([](Result) {});
  videoPlacementId_ = static_cast<int>(placement);
  const std::string name = placements[videoPlacementId_];
  if (waiting_) StopRoutine(waiting_);
  waiting_ = StartRoutine(WaitForVideo(name, sdk::QVSDK::IsRewardedReady(name)));
}

// Both roads wait for the overlay's fade by watching it, not by its completion action: a scene change
// during the fade takes the overlay (and its action) away, and the request must still end.
engine::Routine Services::WaitForVideo(std::string name, bool readyNow) {
  ui::Loading::SetActive(true, false, false);
  co_await engine::NextFrame();
  while (ui::Loading::IsAnimInProgress())
    co_await engine::NextFrame();
  if (readyNow) {
    waiting_ = {};
    PlayVideo(name);
    co_return;
  }
  double check = Now() + VideoPollInterval;
  const double deadline = Now() + VideoWaitLimit;
  while (true) {
    const double now = Now();
    if (now >= check) {
      if (sdk::QVSDK::IsRewardedReady(name)) {
        waiting_ = {};
        PlayVideo(name);
        co_return;
      }
      check += VideoPollInterval;
    }
    if (now >= deadline) {
      waiting_ = {};
      OnFail();
      co_return;
    }
    co_await engine::NextFrame();
  }
}

void Services::PlayVideo(const std::string& name) {
  engine::AudioListener::SetVolume(0);
  showingVideo_ = true;
  if (watching_) StopRoutine(watching_);
  watching_ = StartRoutine(WatchOutcome());
  sdk::QVSDK::ShowRewarded(name);
}

// Ends a request whose outcome never comes, so one lost callback cannot block every later video.
engine::Routine Services::WatchOutcome() {
  const double shownAt = Now();
  bool sawShowing = false;
  std::optional<double> closedAt;
  while (videoCallback_) {
    co_await engine::NextFrame();
    const bool showing = sdk::QVSDK::IsRewardedShowed();
    if (showing) {
      sawShowing = true;
      closedAt.reset();
    } else if (sawShowing && !closedAt) {
      closedAt = Now();
    }
    const double now = Now();
    if ((closedAt && now - *closedAt >= OutcomeAfterCloseGrace) || now - shownAt >= VideoOutcomeCap) {
      Log::Warning("Services: the advert ended without an outcome; the video counts as failed");
      watching_ = {};
      OnFail();
      co_return;
    }
  }
  watching_ = {};
}

void Services::OnSuccess() {
  videoTick_ = Now();
  ++stats_.rewarded.rewarded;
  Outcome(VideoResult::Success);
}

void Services::OnCancel() {
  ++stats_.rewarded.cancelled;
  Outcome(VideoResult::Cancellation);
}

void Services::OnFail() {
  ++stats_.rewarded.failed;
  Outcome(VideoResult::Fail);
}

void Services::Outcome(VideoResult result) {
  showingVideo_ = false;
  if (waiting_) {
    StopRoutine(waiting_);
    waiting_ = {};
  }
  if (watching_) {
    StopRoutine(watching_);
    watching_ = {};
  }
  // With nobody to close an alert the overlay would stay up and block every touch: hide it now.
  auto& tell = ui::Videos::OnVideoResult;
  if (tell.Empty()) {
    HideOverlay();
  } else {
    tell.Invoke(result, &Services::HideOverlay);
  }
  Finish(result == VideoResult::Success ? Result::Success : Result::Fail);
}

void Services::Finish(Result result) {
  if (!videoCallback_) return;
  engine::AudioListener::SetVolume(1);
  // Cleared first, so a callback that asks for the next video is not taken for a second request.
  VideoCallback callback = std::move(videoCallback_);
  videoCallback_ = nullptr;
  callback(result);
}

void Services::HideOverlay() {
  ui::Loading::SetActive(false, false, false);
}

// [SECTION] Interstitials

void Services::ShowInterstitial() {
  if (!interstitialEnabled_) return;
  const double now = Now();
  if (now - videoTick_ < videoToInterstitialInterval_) return;
  if (now - interstitialTick_ < interstitialInterval_) return;
  if (!sdk::QVSDK::IsInterstitialReady(InterstitialPlacement)) return;
  interstitialTick_ = now;
  ++stats_.interstitial.requested;
  sdk::QVSDK::ShowInterstitial(InterstitialPlacement);
}

// [SECTION] Remote parameters

void Services::ApplyRemoteParameters() {
  using sdk::FirebaseRemoteConfig;
  using R = RemoteParameters;
  auto value = [](const char* key) { return FirebaseRemoteConfig::GetValueForKey(key); };

  // A configuration without a store version keeps the one we have: taking "" would turn review
  // mode on for every build.
  if (std::string store = value(R::StoreVersion); !store.empty()) {
    storeVersion_ = std::move(store);
    reviewMode_.reset();
  }
  if (std::string url = value(R::RatingUrl); !url.empty()) {
    if (AllowedRatingScheme(url)) {
      ratingUrl_ = std::move(url);
    } else {
      Log::Warning("Services: RATING_URL is not an http(s) or store address; the rating page stays " + ratingUrl_);
    }
  }
  if (auto v = sdk::ads::ParseDecimal(value(R::VideoToInterstitialInterval))) videoToInterstitialInterval_ = static_cast<float>(*v);
  if (auto v = sdk::ads::ParseInteger(value(R::RatingLevel))) ratingLevel_ = *v;
  if (auto v = sdk::ads::ParseInteger(value(R::RatingInterval))) {
    if (*v >= 1) {
      ratingInterval_ = *v;
    } else {
      Log::Warning("Services: RATING_INTERVAL below 1 cannot space prompts; keeping " + std::to_string(ratingInterval_));
    }
  }
  if (auto v = sdk::ads::ParseDecimal(value(R::InterstitialInterval))) interstitialInterval_ = static_cast<float>(*v);
  if (auto v = ParseBool(value(R::InterstitialEnabled))) interstitialEnabled_ = *v;
  if (auto v = ParseBool(value(R::RatingEnabled))) ratingEnabled_ = *v;
  if (auto v = ParseBool(value(R::CrossPromoEnabled))) crossPromoEnabled_ = *v;
  configReady_ = true;
  OnConfigLoad.Invoke();
}

// [SECTION] Review mode and rating

void Services::GetVersionNumbers(const std::vector<std::string>& texts, std::vector<int>& numbers) {
  for (std::size_t i = 0; i < numbers.size() && i < texts.size(); ++i)
    if (auto n = sdk::ads::ParseInteger(texts[i])) numbers[i] = *n;
}

namespace {
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts;
}
}  // namespace

bool Services::ReviewMode() {
  if (reviewMode_) return *reviewMode_;
  const std::vector<std::string> storeTexts = Split(storeVersion_);
  const std::vector<std::string> appTexts = Split(appVersion_.empty() ? engine::Application::Version() : appVersion_);
  std::vector<int> store(storeTexts.size(), 0), app(appTexts.size(), 0);
  GetVersionNumbers(storeTexts, store);
  GetVersionNumbers(appTexts, app);
  bool answer = false;
  std::size_t i = 0;
  for (; i < store.size() && i < app.size(); ++i) {
    if (app[i] != store[i]) break;
  }
  if (i < store.size() && i < app.size()) {
    answer = app[i] > store[i];
  } else {
    answer = app.size() > store.size();
  }
  reviewMode_ = answer;
  return answer;
}

std::string Services::RatingPageAddress(std::string_view appId) {
  if (!AllowedRatingScheme(ratingUrl_)) return {};
  const std::string id = PercentEncode(appId);
  std::string url = ratingUrl_;
  for (std::size_t at = url.find("%@"); at != std::string::npos; at = url.find("%@", at + id.size()))
    url.replace(at, 2, id);
  return url;
}

void Services::ShowRateUs() {
  const std::string url = RatingPageAddress(sdk::QVSDK::GetAppId());
  if (url.empty()) return;
  if (openUrl_) {
    openUrl_(url);
  } else {
    Log::Info("Services: rating page " + url);
  }
}

}  // namespace game::services
