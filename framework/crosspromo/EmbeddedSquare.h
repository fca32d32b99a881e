#pragma once
// The embedded square: the cross-promotion unit the game draws inside its own interface. The
// promoted app's short video plays (the engine's video player, no sound) into a texture the caller
// gives, on an object the caller gives; every video that starts playing counts one impression, and
// by default the end of a video moves on to the next creative of the placement. A tap runs the click
// (the store page) and then does what "embeddedSquareConfiguration.behaviourOnClick" says.
//
// A video that cannot be played counts no impression; its creative is dropped from the cache and
// passed over by the queue, and the next ready creative plays instead (with none, the square raises
// ShowFailed and hides). Show may be called from any thread (the video starts on the main thread);
// everything else is main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/GameObject.h"
#include "engine/Object.h"
#include "engine/Video.h"
#include "framework/crosspromo/Controllers.h"
#include "framework/crosspromo/CrossPromoTypes.h"

namespace framework::crosspromo {

class CrossPromoService;

class EmbeddedSquare final : public IAd, public std::enable_shared_from_this<EmbeddedSquare> {
 public:
  using HideHandler = std::function<void(EmbeddedSquare&)>;

  EmbeddedSquare(CrossPromoService& service, std::string assetUrl, DisplayedAdInfo info);
  ~EmbeddedSquare() override;

  const std::string& AssetUrl() const { return assetUrl_; }
  bool IsVideo() const { return isVideo_; }
  const DisplayedAdInfo& CurrentlyDisplayedAdInfo() const { return info_; }
  bool IsDestroyed() const { return isDestroyed_; }
  bool IsPlaying() const;
  engine::VideoPlayer* Player() const { return videoPlayer_.Get(); }

  bool AutoExecuteImpression() const { return autoExecuteImpression_; }
  void SetAutoExecuteImpression(bool v) { autoExecuteImpression_ = v; }
  bool AutoDisplayNextCreation() const { return autoDisplayNextCreation_; }
  void SetAutoDisplayNextCreation(bool v) { autoDisplayNextCreation_ = v; }
  bool LoopCreationInManualMode() const { return loopCreationInManualMode_; }
  void SetLoopCreationInManualMode(bool v) { loopCreationInManualMode_ = v; }

  void Show(std::shared_ptr<engine::RenderTexture> targetTexture, engine::GameObject* host,
            HideHandler hideElementDisplayingAdHandler);
  // Not supported: the square needs a texture and a host (the three-argument Show).
  void Show() override;
  void Next();
  void Click() override;
  void Hide() override;
  void Destroy() override { Hide(); }
  void Impress() override;

 private:
  bool CanBeUsed();
  void ShowInternal();
  void OnVideoEnded(engine::VideoPlayer* player);
  void OnVideoError(engine::VideoPlayer* player, const std::string& error);
  // Takes the placement's next ready creative into this square; false when there is none.
  bool TakeNextCreative();
  void Unsubscribe();

  CrossPromoService* service_;
  std::string assetUrl_;
  bool isVideo_ = true;
  DisplayedAdInfo info_;
  bool isDestroyed_ = false;
  bool autoExecuteImpression_ = true;
  bool autoDisplayNextCreation_ = true;
  bool loopCreationInManualMode_ = true;

  engine::Weak<engine::VideoPlayer> videoPlayer_;
  engine::Weak<engine::GameObject> host_;
  std::shared_ptr<engine::RenderTexture> renderTexture_;
  HideHandler hideElementDisplayingAd_;
  bool clickInProgress_ = false;  // a click dispatch is running
  std::uint64_t starts_ = 0;      // videos started, so a start overtaken by another one stops
  engine::Subscription endSubscription_ = 0;
  engine::Subscription errorSubscription_ = 0;
  // Shared with posted shows, so a show posted from another thread sees a square that is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class EmbeddedSquareController final : public AdUnitControllerBase {
 public:
  explicit EmbeddedSquareController(CrossPromoService& s)
      : AdUnitControllerBase(s, AdUnit::EmbeddedSquare, false) {}
  std::shared_ptr<IAd> GetAdForPlacement(const std::string& placement) override;
};

}  // namespace framework::crosspromo
