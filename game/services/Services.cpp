/*
 * Runs the game's rewarded videos and interstitials, applies the remote parameters and answers
 * review mode and the rating page. SDK events subscribed in Awake drive it. A video request goes
 * from Begin through WaitForVideo and PlayVideo to Outcome and Finish, where success,
 * cancellation, failure and a lost outcome all end. An open request is marked by a non-empty
 * videoCallback in RunState, which interstitials and later video requests check. The static
 * functions find the live object through Instance and fall back to defaults or a null sink without
 * one, so Create has to come first for adverts to work.
 */
#include "game/services/Services.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "engine/Application.h"
#include "engine/Rendering.h"
#include "engine/Time.h"
#include "framework/logging/Log.h"
#include "game/services/Analytics.h"
#include "game/ui/Loading.h"
#include "sdk/QVSDK.h"
#include "sdk/RemoteConfig.h"
#include "sdk/ads/Numbers.h"

namespace game::services {

using framework::logging::Log;

namespace {

// Holds no state: each call goes to the static function of the same name, so the link stays usable
// whether or not a services object exists at that moment.
class ServicesLink final : public state::IServices {
 public:
  int RatingLevel() const override { return Services::RatingLevel(); }
  int RatingInterval() const override { return Services::RatingInterval(); }
  void ShowInterstitial(state::InterstitialSite site) override { Services::ShowInterstitial(site); }
  bool ReviewMode() const override { return Services::ReviewMode(); }
  bool RatingEnabled() const override { return Services::RatingEnabled(); }
  void ShowRateUs() override { Services::ShowRateUs(); }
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

// Takes the text by value so it can be lowered in place. "TRUE" gives true, while "1", " true" or
// an empty text gives no value, which lets the caller keep the setting it has.
std::optional<bool> ParseBool(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (text == "true") return true;
  if (text == "false") return false;
  return std::nullopt;
}

// Works byte by byte, so a multi-byte UTF-8 character becomes several escapes. Letters, digits and
// "-_.~" pass through; "a b" becomes "a%20b".
std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high four bits give the first digit and the low four the second: a space, 0x20, yields
      // '2' then '0'.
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
  bool Pending() const override { return Services::VideoPending(); }
};

}  // namespace

// The two "last" times in AdStats are working values for the gaps and stay out of the report.
nlohmann::json AdStats::ToJson() const {
  auto kind = [](const Kind& k) {
    return nlohmann::json{{"requested", k.requested},
                          {"shown", k.shown},
                          {"rewarded", k.rewarded},
                          {"failed", k.failed},
                          {"cancelled", k.cancelled}};
  };
  // A gap that was never measured is written as null, so a reader can tell it from a gap of 0
  // seconds.
  auto seconds = [](const std::optional<double>& s) {
    return s ? nlohmann::json(*s) : nlohmann::json(nullptr);
  };
  return {{"rewarded", kind(rewarded)},
          {"interstitial", kind(interstitial)},
          {"interstitials_shown", interstitial.shown},
          {"smallest_interstitial_gap_seconds", seconds(smallestInterstitialGap)},
          {"smallest_video_to_interstitial_seconds", seconds(smallestVideoToInterstitial)},
          {"first_advert_second", seconds(firstAdvertSecond)}};
}

// A function-local static is built on first use and lasts until the program exits, so the
// reference stays valid across scene loads and runs. The two links below work the same way.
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

// The one clock behind every wait, gap and statistic here. Being unscaled, it makes a video wait
// last as long when the game's time scale is 0.
double Services::Now() {
  return engine::Time::UnscaledTimeAsDouble();
}

// Gives callers a sink in every case, so none of them has to test for a missing services object.
sdk::ads::IDecisionSink& Services::Decisions() {
  Services* self = Instance();
  return self ? *self->_decisions : sdk::ads::NullDecisionSink();
}

void Services::Refuse(sdk::ads::AdFormat format, sdk::ads::Reason reason, double value, double limit,
                      std::string_view detail) {
  sdk::ads::Decision d;
  d.format = format;
  d.reason = reason;
  d.value = value;
  d.limit = limit;
  d.detail = detail;
  Decisions().Decide(d);
}

// Reports the earliest second at which both gaps are over. With the default intervals, an
// interstitial at 70 and a video at 100 give max(130, 110) = 130. It has to run again whenever a
// tick or an interval changes, or the sink keeps an old time.
void Services::ReportPacing() {
  const RunState& run = Read();
  Decisions().Pacing(std::max(run.interstitialTick + run.interstitialInterval,
                              run.videoTick + run.videoToInterstitialInterval),
                     run.interstitialEnabled);
}

// [SECTION] Lifetime

Services* Services::Create(AdStats& stats, sdk::ads::IDecisionSink& decisions) {
  // A second call ignores its arguments: the existing object keeps the stats and the sink it was
  // created with.
  if (Services* existing = Instance()) return existing;
  engine::GameObject* object = engine::GameObject::Create("Services");
  engine::GameObject::DontDestroyOnLoad(object);
  object->AddComponent<Analytics>();
  return object->AddComponent<Services>(stats, decisions);
}

Services::Services(AdStats& stats, sdk::ads::IDecisionSink& decisions)
    : _stats(&stats), _decisions(&decisions) {}

Services* Services::Instance() {
  return engine::FindInstance(_instance);
}

// The defaults are static because a reference is returned. With a live object the reference points
// into it, so it must not be kept beyond that object's life.
const Services::RunState& Services::Read() {
  static const RunState defaults;
  const Services* self = Instance();
  return self ? self->_run : defaults;
}

Services::RunState* Services::State() {
  Services* self = Instance();
  return self ? &self->_run : nullptr;
}

void Services::Awake() {
  // Set before anything else, since Read, Decisions and ReportPacing, all used further down, look
  // the object up through it.
  _instance = this;
  engine::Application::SetTargetFrameRate(60);
  // Subscribes and stores the matching removal in one step. The handlers capture this object or
  // its stats, so one added without this helper could be called after the object is gone. The
  // event is held by reference and must outlive the object.
  auto listen = [this](engine::Event<>& event, auto handler) {
    const auto id = event.Add(std::move(handler));
    _unsubscribers.push_back([&event, id] { event.Remove(id); });
  };
  listen(sdk::QVSDK::VideoSuccessEvent, [this] { OnSuccess(); });
  listen(sdk::QVSDK::VideoFailEvent, [this] { OnFail(); });
  listen(sdk::QVSDK::VideoCancelEvent, [this] { OnCancel(); });
  listen(sdk::FirebaseRemoteConfig::FirebaseRemoteConfigFetchedSuccessfulEvent,
         [this] { ApplyRemoteParameters(); });
  // The run's advert figures.
  AdStats& stats = *_stats;
  listen(sdk::QVSDK::VideoDisplayEvent, [&stats] {
    ++stats.rewarded.shown;
    // Shared with the interstitial handler below: whichever format is displayed first sets it, and
    // later displays leave it alone.
    if (!stats.firstAdvertSecond) stats.firstAdvertSecond = Now();
  });
  listen(sdk::QVSDK::InterstitialDisplayEvent, [&stats] {
    ++stats.interstitial.shown;
    const double now = Now();
    if (!stats.firstAdvertSecond) stats.firstAdvertSecond = now;
    // Gaps run from display to display. Interstitials at 70, 140 and 205 give 70 and then 65, so
    // 65 is kept; the first one has no predecessor and only starts the clock.
    if (stats.lastInterstitialShown) {
      const double gap = now - *stats.lastInterstitialShown;
      stats.smallestInterstitialGap = std::min(stats.smallestInterstitialGap.value_or(gap), gap);
    }
    stats.lastInterstitialShown = now;
    if (stats.lastVideoSuccess) {
      const double sinceVideo = now - *stats.lastVideoSuccess;
      stats.smallestVideoToInterstitial =
          std::min(stats.smallestVideoToInterstitial.value_or(sinceVideo), sinceVideo);
    }
  });
  // Counts only failures the SDK reports. Requests that ShowInterstitial turns down go to the
  // decision sink and not into this figure.
  listen(sdk::QVSDK::InterstitialFailEvent, [&stats] { ++stats.interstitial.failed; });
  // The banner belongs to play once the remote parameters are in; a fetch that fails leaves it out.
  listen(sdk::FirebaseRemoteConfig::FirebaseRemoteConfigFetchedFailEvent, [] {
    // A failed fetch after an earlier successful one changes nothing, because the parameters
    // already applied stay in force.
    if (Read().configReady) return;
    Decisions().Request(sdk::ads::AdFormat::Banner, BannerSite);
    Refuse(sdk::ads::AdFormat::Banner, sdk::ads::Reason::RemoteConfigWait, 0, 0,
           sdk::FirebaseRemoteConfig::LastFailure());
  });
  // Opens the banner's entry as waiting; a successful or failed fetch later replaces that with an
  // answer.
  if (!_run.configReady) {
    Decisions().Request(sdk::ads::AdFormat::Banner, BannerSite);
    sdk::ads::Decision wait;
    wait.format = sdk::ads::AdFormat::Banner;
    wait.outcome = sdk::ads::Outcome::Waiting;
    wait.reason = sdk::ads::Reason::RemoteConfigWait;
    Decisions().Decide(wait);
  }
  ReportPacing();
}

void Services::OnDestroy() {
  for (auto& off : _unsubscribers)
    off();
  _unsubscribers.clear();
  // OnConfigLoad is static and outlives this object, so a wait left on it would still fire after
  // the run has ended. The exchange also zeroes the stored id, so it cannot be removed twice.
  if (_run.crossPromoConfigWait) OnConfigLoad.Remove(std::exchange(_run.crossPromoConfigWait, 0));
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

// Counts the request before the busy check, so a rejected one adds to both requested and failed.
// An accepted one is answered later, through Outcome and Finish.
void Services::Begin(Video::Placement placement, VideoCallback callback) {
  ++_stats->rewarded.requested;
  if (_run.videoCallback) {
    // Said before the new site takes the format's lines: the pending request keeps its own.
    sdk::ads::Decision busy;
    busy.format = sdk::ads::AdFormat::Rewarded;
    busy.placement = videoSites[static_cast<int>(placement)];
    busy.reason = sdk::ads::Reason::AlreadyPending;
    Decisions().Decide(busy);
    // One request at a time; a second one is answered at once instead of being lost.
    Log::Warning(std::string("Services: a video is already pending (") + placements[_run.videoPlacementId] +
                 "); the request for " + placements[static_cast<int>(placement)] + " fails");
    ++_stats->rewarded.failed;
    if (callback) callback(Result::Fail);
    return;
  }
  // A caller without a callback gets one that does nothing. Left empty, the request would not
  // count as pending: a second one could start over it, and WatchOutcome would end at once.
  _run.videoCallback = callback ? std::move(callback) : VideoCallback([](Result) {});
  _run.videoPlacementId = static_cast<int>(placement);
  const std::string name = placements[_run.videoPlacementId];
  Decisions().Request(sdk::ads::AdFormat::Rewarded, videoSites[_run.videoPlacementId]);
  if (_waiting) StopRoutine(_waiting);
  // Asked once, before the overlay appears. A ready video still goes through WaitForVideo, which
  // then skips the polling and waits only for the fade.
  const bool ready = sdk::QVSDK::IsRewardedReady(name);
  if (!ready) {
    sdk::ads::Decision wait;
    sdk::QVSDK::ExplainNotReady(sdk::ads::AdFormat::Rewarded, wait);
    wait.outcome = sdk::ads::Outcome::Waiting;
    Decisions().Decide(wait);
  }
  _waiting = StartRoutine(WaitForVideo(name, ready));
}

// Both roads wait for the overlay's fade by watching it, not by its completion action: a scene change
// during the fade takes the overlay (and its action) away, and the request must still end.
engine::Routine Services::WaitForVideo(std::string name, bool readyNow) {
  // The name is a by-value parameter because this routine runs on for many frames after Begin and
  // its local string are gone.
  ui::Loading::SetActive(true, false, false);
  co_await engine::NextFrame();
  while (ui::Loading::IsAnimInProgress())
    co_await engine::NextFrame();
  if (readyNow) {
    // The handle is dropped before the call because an outcome raised during PlayVideo reaches
    // Outcome, which stops whatever _waiting holds, and that would be this running routine.
    _waiting = {};
    PlayVideo(name);
    co_return;
  }
  // Both clocks start after the fade, so its length does not shorten the wait. If it ends at 20.0,
  // polls fall due from 20.5 to 26.0 and the deadline is 26.0. The poll stands before the deadline
  // test, so a video that becomes ready at the last moment is still played.
  double check = Now() + VideoPollInterval;
  const double deadline = Now() + VideoWaitLimit;
  while (true) {
    const double now = Now();
    if (now >= check) {
      if (sdk::QVSDK::IsRewardedReady(name)) {
        _waiting = {};
        PlayVideo(name);
        co_return;
      }
      // Steps from the planned time and not from now, so slow frames do not make the schedule
      // drift; after a long frame the missed polls are caught up on the following frames.
      check += VideoPollInterval;
    }
    if (now >= deadline) {
      _waiting = {};
      Log::Info("Services: no video became available in time for " + name);
      sdk::ads::Decision why;
      sdk::QVSDK::ExplainNotReady(sdk::ads::AdFormat::Rewarded, why);
      why.outcome = sdk::ads::Outcome::Failed;
      // Saves the SDK's own reason as the cause before the next line overwrites it.
      why.cause = why.reason;
      why.reason = sdk::ads::Reason::BridgeGaveUp;
      why.value = VideoWaitLimit;
      Decisions().Decide(why);
      OnFail();
      co_return;
    }
    co_await engine::NextFrame();
  }
}

// Mutes the game until Finish restores the volume. The watcher is started before the advert, so an
// outcome that arrives during ShowRewarded finds it in place and can stop it.
void Services::PlayVideo(const std::string& name) {
  engine::AudioListener::SetVolume(0);
  _run.showingVideo = true;
  if (_watching) StopRoutine(_watching);
  _watching = StartRoutine(WatchOutcome());
  sdk::QVSDK::ShowRewarded(name);
}

// Ends a request whose outcome never comes, so one lost callback cannot block every later video.
engine::Routine Services::WatchOutcome() {
  const double shownAt = Now();
  // Separates "not on screen yet" from "closed": until the advert has been seen once, not showing
  // starts no grace period and only the overall cap applies.
  bool sawShowing = false;
  std::optional<double> closedAt;
  while (_run.videoCallback) {
    co_await engine::NextFrame();
    const bool showing = sdk::QVSDK::IsRewardedShowed();
    if (showing) {
      sawShowing = true;
      // If the advert reports showing again, the earlier close is forgotten and the grace period
      // starts afresh at the next one.
      closedAt.reset();
    } else if (sawShowing && !closedAt) {
      closedAt = Now();
    }
    const double now = Now();
    // An advert that closes at second 50 without an outcome fails at about 53. One that never
    // appears, or never closes, fails 180 s after the watch began.
    if ((closedAt && now - *closedAt >= OutcomeAfterCloseGrace) || now - shownAt >= VideoOutcomeCap) {
      Log::Warning("Services: the advert ended without an outcome; the video counts as failed");
      sdk::ads::Decision lost;
      lost.format = sdk::ads::AdFormat::Rewarded;
      lost.outcome = sdk::ads::Outcome::Failed;
      lost.reason = sdk::ads::Reason::OutcomeLost;
      Decisions().Decide(lost);
      // Cleared before OnFail for the same reason as in WaitForVideo: Outcome would otherwise stop
      // the routine it is being called from.
      _watching = {};
      OnFail();
      co_return;
    }
  }
  _watching = {};
}

void Services::OnSuccess() {
  // The tick is set before Outcome runs the caller's callback, so an interstitial requested from
  // that callback already meets the video gap. Cancelled and failed videos do not restart this
  // gap.
  _run.videoTick = Now();
  ReportPacing();
  _stats->lastVideoSuccess = _run.videoTick;
  ++_stats->rewarded.rewarded;
  Outcome(VideoResult::Success);
}

// The player's alert hears of a cancellation as such, but the caller gets Result::Fail, because
// Outcome passes on only success or failure.
void Services::OnCancel() {
  ++_stats->rewarded.cancelled;
  Outcome(VideoResult::Cancellation);
}

void Services::OnFail() {
  ++_stats->rewarded.failed;
  Outcome(VideoResult::Fail);
}

// The routines are stopped before anyone is told. The callback may open the next request, and
// stopping them afterwards would end that request's own wait.
void Services::Outcome(VideoResult result) {
  _run.showingVideo = false;
  if (_waiting) {
    StopRoutine(_waiting);
    _waiting = {};
  }
  if (_watching) {
    StopRoutine(_watching);
    _watching = {};
  }
  // With nobody to close an alert the overlay would stay up and block every touch: hide it now.
  auto& tell = ui::Videos::OnVideoResult;
  if (tell.Empty()) {
    HideOverlay();
  } else {
    // The listener receives HideOverlay to call when it is done, so the overlay can stay up behind
    // the alert. The caller is answered straight after this, without waiting for the alert to
    // close.
    tell.Invoke(result, &Services::HideOverlay);
  }
  Finish(result == VideoResult::Success ? Result::Success : Result::Fail);
}

void Services::Finish(Result result) {
  // A late or repeated outcome finds no open request, so no caller is answered twice and the
  // volume is left alone.
  if (!_run.videoCallback) return;
  engine::AudioListener::SetVolume(1);
  // Cleared first, so a callback that asks for the next video is not taken for a second request.
  VideoCallback callback = std::move(_run.videoCallback);
  // A moved-from std::function is in an unspecified state, so it is emptied explicitly;
  // VideoPending depends on that.
  _run.videoCallback = nullptr;
  callback(result);
}

void Services::HideOverlay() {
  ui::Loading::SetActive(false, false, false);
}

// [SECTION] Interstitials

void Services::ShowInterstitial(state::InterstitialSite site) {
  using sdk::ads::AdFormat;
  using sdk::ads::Reason;
  Services* self = Instance();
  if (!self) return;
  RunState& run = self->_run;
  // Recorded before the checks so that a refusal is tied to its call site. The checks then run in
  // order and the first one to refuse gives the reported reason.
  Decisions().Request(AdFormat::Interstitial, interstitialSites[static_cast<int>(site)]);
  if (!run.interstitialEnabled)
    return Refuse(AdFormat::Interstitial, Reason::DisabledByConfig, 0, 0, "AD_INTERSTITIAL_ENABLED is false");
  // The player has just asked for a video: an interstitial now would take the screen from it, and
  // the network refuses a video while its interstitial is up.
  if (VideoPending()) return Refuse(AdFormat::Interstitial, Reason::VideoPending);
  const double now = Now();
  // With a video at 100 and the default 10 s, a request at 107 is refused with value 7 and limit
  // 10, while one at 110 passes. The ticks start at -60, so neither default gap holds back the
  // first interstitial.
  if (now - run.videoTick < run.videoToInterstitialInterval)
    return Refuse(AdFormat::Interstitial, Reason::VideoGap, now - run.videoTick,
                  run.videoToInterstitialInterval);
  if (now - run.interstitialTick < run.interstitialInterval)
    return Refuse(AdFormat::Interstitial, Reason::PacingInterval, now - run.interstitialTick,
                  run.interstitialInterval);
  if (!sdk::QVSDK::IsInterstitialReady(InterstitialPlacement)) {
    sdk::ads::Decision why;
    sdk::QVSDK::ExplainNotReady(AdFormat::Interstitial, why);
    return Decisions().Decide(why);
  }
  // The interval counts from the request, not from the display, so a show that then fails still
  // uses it up. Refused requests leave the tick untouched.
  run.interstitialTick = now;
  ReportPacing();
  ++self->_stats->interstitial.requested;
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
    _run.storeVersion = std::move(store);
    // The cached answer was worked out from the old store version; clearing it makes the
    // ReviewMode call further down compare again.
    _run.reviewMode.reset();
  }
  if (std::string url = value(R::RatingUrl); !url.empty()) {
    if (AllowedRatingScheme(url)) {
      _run.ratingUrl = std::move(url);
    } else {
      Log::Warning("Services: RATING_URL is not an http(s) or store address; the rating page stays " +
                   _run.ratingUrl);
    }
  }
  // A pacing gap below 0 would switch pacing off: such a value is refused and the one we have stays.
  auto pacing = [&](const char* key, float& interval) {
    // A value that cannot be parsed leaves the interval as it is, and so do the rating and on/off
    // settings below with theirs.
    const auto v = sdk::ads::ParseDecimal(value(key));
    if (!v) return;
    if (*v >= 0) {
      interval = static_cast<float>(*v);
    } else {
      Log::Warning(std::string("Services: ") + key + " below 0 cannot pace interstitials; keeping " +
                   std::to_string(interval));
    }
  };
  pacing(R::VideoToInterstitialInterval, _run.videoToInterstitialInterval);
  if (auto v = sdk::ads::ParseInteger(value(R::RatingLevel))) _run.ratingLevel = *v;
  if (auto v = sdk::ads::ParseInteger(value(R::RatingInterval))) {
    if (*v >= 1) {
      _run.ratingInterval = *v;
    } else {
      Log::Warning("Services: RATING_INTERVAL below 1 cannot space prompts; keeping " +
                   std::to_string(_run.ratingInterval));
    }
  }
  pacing(R::InterstitialInterval, _run.interstitialInterval);
  if (auto v = ParseBool(value(R::InterstitialEnabled))) _run.interstitialEnabled = *v;
  if (auto v = ParseBool(value(R::RatingEnabled))) _run.ratingEnabled = *v;
  if (auto v = ParseBool(value(R::CrossPromoEnabled))) _run.crossPromoEnabled = *v;
  // Set before OnConfigLoad fires, so listeners that ask ConfigReady get true.
  _run.configReady = true;
  ReportPacing();
  // The banner belongs to play, under the upgrade panel's buttons; a build in store review shows none.
  Decisions().Request(sdk::ads::AdFormat::Banner, BannerSite);
  if (ReviewMode()) {
    const std::string versions =
        "app " + engine::Application::Version() + " is newer than the store's " + _run.storeVersion;
    Refuse(sdk::ads::AdFormat::Banner, sdk::ads::Reason::ReviewMode, 0, 0, versions);
    sdk::QVSDK::HideBanner();
  } else {
    sdk::QVSDK::ShowBanner();
  }
  // Comes last so that listeners read the complete new set of values. It fires after every
  // successful fetch, not just the first, so a listener that wants one call has to remove itself.
  OnConfigLoad.Invoke();
}

// [SECTION] Review mode and rating

void Services::GetVersionNumbers(const std::vector<std::string>& texts, std::vector<int>& numbers) {
  // Writes only where both lists have an entry. A part that does not parse keeps the number
  // already there, which is 0 when ReviewMode calls this.
  for (std::size_t i = 0; i < numbers.size() && i < texts.size(); ++i)
    if (auto n = sdk::ads::ParseInteger(texts[i])) numbers[i] = *n;
}

namespace {
// "1.4.2" gives three parts and "1." gives "1" and an empty one. The result has at least one part
// even for an empty text.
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
  // Worked out once per store version; without a services object, from the defaults every time.
  Services* self = Instance();
  // Without an object there is nowhere to keep the answer, so it is computed on each call.
  if (self && self->_run.reviewMode) return *self->_run.reviewMode;
  const std::vector<std::string> storeTexts = Split(Read().storeVersion);
  const std::vector<std::string> appTexts = Split(engine::Application::Version());
  std::vector<int> store(storeTexts.size(), 0), app(appTexts.size(), 0);
  GetVersionNumbers(storeTexts, store);
  GetVersionNumbers(appTexts, app);
  bool answer = false;
  std::size_t i = 0;
  // Parts are compared as numbers, so app 1.10 against store 1.9 stops at 10 and 9 and counts as
  // newer; compared as text it would not.
  for (; i < store.size() && i < app.size(); ++i) {
    if (app[i] != store[i]) break;
  }
  if (i < store.size() && i < app.size()) {
    answer = app[i] > store[i];
  } else {
    // All shared parts are equal, so the longer version counts as newer: app 1.4.0 against store
    // 1.4 gives true, app 1.4 against store 1.4.1 gives false.
    answer = app.size() > store.size();
  }
  if (self) self->_run.reviewMode = answer;
  return answer;
}

std::string Services::RatingPageAddress(std::string_view appId) {
  const std::string& rating = Read().ratingUrl;
  if (!AllowedRatingScheme(rating)) return {};
  const std::string id = PercentEncode(appId);
  std::string url = rating;
  // The search resumes behind the inserted id, so inserted text is not scanned again. With the
  // default address, the id "com.a b" makes it end in "id=com.a%20b".
  for (std::size_t at = url.find("%@"); at != std::string::npos; at = url.find("%@", at + id.size()))
    url.replace(at, 2, id);
  return url;
}

void Services::ShowRateUs() {
  const std::string url = RatingPageAddress(sdk::QVSDK::GetAppId());
  if (url.empty()) return;
  // The opener is static, so it can be set before the services object exists and stays set after
  // that object is gone.
  if (_openUrl) {
    _openUrl(url);
  } else {
    Log::Info("Services: rating page " + url);
  }
}

}  // namespace game::services
