/*
 * Plays promoted videos through a player component added to the caller's host object and drawn
 * into the caller's texture. Show stores what the caller gave and reaches ShowInternal on the main
 * thread; the player's end and error events then lead to the next creative or to Hide, so one
 * square can play several creatives in turn. Hide ends the square for good. Callbacks may release
 * the square or start another video, which is why alive_, isDestroyed_ and starts_ are checked
 * again after calling out.
 */
#include "framework/crosspromo/EmbeddedSquare.h"

#include <stdexcept>

#include "framework/core/Exceptions.h"
#include "framework/core/ThreadUtility.h"
#include "framework/crosspromo/CrossPromoConfig.h"
#include "framework/crosspromo/CrossPromoService.h"
#include "framework/crosspromo/WebViewAds.h"
#include "framework/logging/Log.h"

namespace framework::crosspromo {

using logging::Log;

namespace {

void ThrowArgumentNull(const char* name) {
  core::Exceptions::Throw(
      std::invalid_argument(std::string("Value cannot be null. (Parameter '") + name + "')"));
}

// Waits for the click dispatch, then lets the square take the next click (when it still exists).
engine::Task<> AwaitClick(engine::Task<> dispatch, std::weak_ptr<bool> alive, bool* clickInProgress) {
  try {
    co_await std::move(dispatch);
  } catch (const std::exception& e) {
    Log::ErrorFormat("[CP] Exception during click.\n{0}", e.what());
  }
  // The pointer leads into the square, so it may be written only while the square's flag still
  // lives; a dispatch can finish after the square is gone.
  if (!alive.expired()) *clickInProgress = false;
}

}  // namespace

EmbeddedSquare::EmbeddedSquare(CrossPromoService& service, std::string assetUrl, DisplayedAdInfo info)
    : service_(&service), assetUrl_(std::move(assetUrl)), info_(std::move(info)) {}

EmbeddedSquare::~EmbeddedSquare() {
  // The handlers added in ShowInternal hold a bare this, and the player sits on the caller's host,
  // which can outlive the square.
  Unsubscribe();
}

bool EmbeddedSquare::IsPlaying() const {
  auto* player = videoPlayer_.Get();
  return player && player->IsPlaying();
}

bool EmbeddedSquare::CanBeUsed() {
  if (!isDestroyed_) return true;
  core::Exceptions::Throw(std::logic_error(
      "This ad is disposed and should no longer be used. Request new ad through the service."));
  // Matters only if Throw returns; the callers then take their own failure path.
  return false;
}

void EmbeddedSquare::Show() {
  core::Exceptions::Throw(std::logic_error(
      "Specified method is not supported. Use Show(targetTexture, host, hideElementDisplayingAdHandler) of "
      "EmbeddedSquare."));
}

void EmbeddedSquare::Show(std::shared_ptr<engine::RenderTexture> targetTexture, engine::GameObject* host,
                          HideHandler hideElementDisplayingAdHandler) {
  if (!CanBeUsed()) {
    ShowFailed.Invoke();
    return;
  }
  // The three arguments are checked before a field is written, so a refused call leaves the square
  // as it was.
  if (!hideElementDisplayingAdHandler) return ThrowArgumentNull("hideElementDisplayingAdHandler");
  if (!host) return ThrowArgumentNull("host");
  if (!targetTexture) return ThrowArgumentNull("targetTexture");
  renderTexture_ = std::move(targetTexture);
  host_ = host;
  hideElementDisplayingAd_ = std::move(hideElementDisplayingAdHandler);
  if (core::ThreadUtility::IsMainThread()) {
    ShowInternal();
    return;
  }
  // The start runs later on the main thread; by then the square may be hidden or gone.
  core::ThreadUtility::ExecuteOnMainThread([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired() || isDestroyed_) return;
    ShowInternal();
  });
}

void EmbeddedSquare::Unsubscribe() {
  if (auto* player = videoPlayer_.Get()) {
    player->LoopPointReached.Remove(endSubscription_);
    player->ErrorReceived.Remove(errorSubscription_);
  }
  // Zeroed ids keep a second call from removing by a stale id.
  endSubscription_ = errorSubscription_ = 0;
}

void EmbeddedSquare::ShowInternal() {
  // The host is held weakly: it may have been destroyed since Show, or between two creatives, and
  // that counts as a failed show.
  auto* host = host_.Get();
  if (!host || !renderTexture_) {
    ShowFailed.Invoke();
    return;
  }
  auto* player = videoPlayer_.Get();
  if (!player) {
    player = host->AddComponent<engine::VideoPlayer>();
    videoPlayer_ = player;
  }
  player->SetTargetTexture(renderTexture_);
  player->SetAudioOutputMode(engine::VideoAudioOutputMode::None);
  // The player is reused from one creative to the next, so the previous start's handlers go first;
  // otherwise one video end would call OnVideoEnded twice.
  Unsubscribe();
  endSubscription_ = player->LoopPointReached.Add([this](engine::VideoPlayer* p) { OnVideoEnded(p); });
  errorSubscription_ =
      player->ErrorReceived.Add([this](engine::VideoPlayer* p, const std::string& e) { OnVideoError(p, e); });
  // Loops only with automatic advance off and manual looping on. With the defaults, both true,
  // this gives false: the video plays once and its end calls Next.
  player->SetLooping(!autoDisplayNextCreation_ && loopCreationInManualMode_);
  const auto alive = std::weak_ptr<bool>(alive_);
  // Numbers this start. If SetUrl reports an error before it returns, OnVideoError may run a
  // nested ShowInternal: the outer start is 1, the nested one makes starts_ 2, and the outer call
  // then stops, so only the nested one counts a show and an impression.
  const std::uint64_t start = ++starts_;
  player->SetUrl(assetUrl_);
  // A file that does not play was reported through the error handler, with no impression; the
  // handler has moved on to another creative (a start of its own) or hidden the square.
  if (alive.expired() || isDestroyed_ || start != starts_ || !player->IsPlaying()) return;
  ++service_->Run().shows.squares;
  Shown.Invoke();
  Log::Info("[CP] Show embedded square with promoted app id " + info_.promotedAppId + ".");
  service_->ExecuteImpression(AdUnit::EmbeddedSquare, info_);
}

void EmbeddedSquare::OnVideoEnded(engine::VideoPlayer* player) {
  // One end is handled per start; Next subscribes anew through ShowInternal. With manual looping
  // the player carries on by itself and neither branch below runs.
  if (auto* p = videoPlayer_.Get()) p->LoopPointReached.Remove(endSubscription_);
  endSubscription_ = 0;
  if (autoDisplayNextCreation_)
    Next();
  else if (!loopCreationInManualMode_)
    Hide();
}

void EmbeddedSquare::OnVideoError(engine::VideoPlayer*, const std::string& error) {
  Log::ErrorFormat("[CP] The embedded square's video {0} cannot be played: {1}", assetUrl_, error);
  // Only an impression moves the queue, so a creative left in place would be handed out again at
  // every show: it leaves the cache and the queues pass over it.
  if (const auto prefetcher = service_->GetAssetsDownloadManager()) prefetcher->Discard(assetUrl_);
  if (isDestroyed_) return;
  if (TakeNextCreative()) {
    ShowInternal();
    return;
  }
  // Nothing else to play: the caller's panel would otherwise keep a frozen picture.
  ShowFailed.Invoke();
  // A ShowFailed handler may already have hidden the square, and Hide refuses a square that is
  // used up.
  if (!isDestroyed_) Hide();
}

// Asks the service for a fresh square and copies its creative into this one. The host, texture,
// listeners and playback settings stay, so the caller's panel goes on unchanged; without a next
// square nothing is altered.
bool EmbeddedSquare::TakeNextCreative() {
  auto next = std::dynamic_pointer_cast<EmbeddedSquare>(
      service_->GetAd(AdUnit::EmbeddedSquare, info_.placementIdentifier));
  if (!next) return false;
  assetUrl_ = next->assetUrl_;
  isVideo_ = next->isVideo_;
  info_ = next->info_;
  return true;
}

void EmbeddedSquare::Next() {
  if (!CanBeUsed()) {
    ShowFailed.Invoke();
    return;
  }
  if (TakeNextCreative()) {
    ShowInternal();
  } else {
    Hide();
  }
}

void EmbeddedSquare::Click() {
  if (isDestroyed_ || clickInProgress_) return;
  try {
    // Set before the dispatch starts, so another tap meanwhile is dropped by the check above;
    // AwaitClick clears it.
    clickInProgress_ = true;
    AwaitClick(service_->ExecuteClickAsync(AdUnit::EmbeddedSquare, info_), alive_, &clickInProgress_)
        .Forget();
    // A Clicked handler may release or hide the square, so neither its members nor the configured
    // behaviour may be used before this check.
    const auto alive = std::weak_ptr<bool>(alive_);
    Clicked.Invoke();
    if (alive.expired() || isDestroyed_) return;
    const auto& settings = static_cast<const EmbeddedSquareAdUnitConfiguration&>(
        service_->GetAdUnitConfiguration(AdUnit::EmbeddedSquare));
    switch (settings.behaviourOnClick) {
      case EmbeddedSquareBehaviourOnClick::DoNothing:
        break;
      case EmbeddedSquareBehaviourOnClick::Hide:
        Hide();
        break;
      case EmbeddedSquareBehaviourOnClick::ShowNextVideo:
        Next();
        break;
      default:
        core::Exceptions::Throw(std::out_of_range("behaviourOnClick"));
    }
  } catch (const std::exception& e) {
    Log::ErrorFormat("[CP] Exception during click.\n{0}", e.what());
  }
}

void EmbeddedSquare::Hide() {
  if (!CanBeUsed()) return;
  // Set before the calls out, so a show still waiting for the main thread stops at its own check.
  isDestroyed_ = true;
  if (auto* player = videoPlayer_.Get()) {
    Unsubscribe();
    player->Stop();
    engine::Object::Destroy(player);
  }
  videoPlayer_ = nullptr;
  // The handler may drop the caller's last reference to this square.
  const auto self = weak_from_this().lock();
  // Called through a copy, so the handler stays valid while it runs even if the member is changed.
  if (auto handler = hideElementDisplayingAd_) handler(*this);
  host_ = nullptr;
  renderTexture_.reset();
  Hidden.Invoke();
  hideElementDisplayingAd_ = nullptr;
  Hidden.Clear();
}

void EmbeddedSquare::Impress() {
  if (isDestroyed_ || autoExecuteImpression_) return;
  service_->ExecuteImpression(AdUnit::EmbeddedSquare, info_);
}

// The controller keeps no reference, so the caller's pointer is what holds the square alive.
// Shared ownership is also what lets Hide lock weak_from_this.
std::shared_ptr<IAd> EmbeddedSquareController::GetAdForPlacement(const std::string& placement) {
  const auto queue = Queue(placement);
  if (!IsAvailable() || !queue) return nullptr;
  const auto data = queue->GetNextReadyQueueElement(false, true);
  if (!data) return nullptr;
  return std::make_shared<EmbeddedSquare>(Service(), data->localContentAssetUrl, InfoFor(placement, *data));
}

}  // namespace framework::crosspromo
