#pragma once
// Content that reaches players without a new build: the world bundle the publisher serves (the
// "CoreAssets" resource "world_bundle"). When it has arrived, and game::CheckContent (Scenes.h) finds
// nothing wrong with it, its world joins the game after the last one: the worlds screen offers it,
// and buying it and travelling there play its scene from the bundle.
//
// A bundle of a world holds (the bundle's own file names):
//   Game/World.json          the world's record, as one unit of Game/Worlds.json, with the next id
//   Scenes/Scene<id>.json    its scene
//   Materials/World<id>.json its colours, named materials the shipped content does not name
//   UI/WorldFaces.json       its emblem: {"<icon>": {"color": "#RRGGBB", "glyph": "…"}}
//   Localization/<language in lower case>.json   its name in every configured language
//
// A bundle already in the cache is loaded at once, when the start-up scene is built, so a player who
// left in its world starts there again; otherwise it is downloaded and offered when it arrives. The
// download goes to the publisher's servers, so it starts only once the player has answered the
// privacy consent (either way; an answer stored from an earlier run counts at once). A
// bundle that does not arrive, or is refused (by the engine or by the check), leaves the game as it
// is with one log line saying why; a refused cached one is deleted so the next run fetches it
// afresh. Main thread only.
#include <memory>
#include <string>

#include "engine/AssetBundle.h"
#include "engine/Event.h"
#include "engine/GameObject.h"
#include "engine/Result.h"

namespace game {

// Checks the bundle, then adds its world: the record, the emblem, the translations and one more
// scene. Fails, changing no world, when the check does.
engine::Result<> OfferWorldBundle(const engine::AssetBundle& bundle);

class ContentUpdates final : public engine::Component {
 public:
  static constexpr const char* ResourceId = "world_bundle";

  // Once per run, when the start-up scene is built: takes the cached bundle at once, or asks for it.
  // Nothing when the assets service or its "world_bundle" resource is missing.
  static void Begin();

 protected:
  void Awake() override;
  void OnDestroy() override;

 private:
  // Downloads the bundle, or waits for the privacy answer first.
  void DownloadAfterConsent();
  void Download();
  void StopWaitingForConsent();
  void Offer(const std::shared_ptr<engine::AssetBundle>& bundle, bool cached);

  engine::Subscription consentWait_ = 0;
};

}  // namespace game
