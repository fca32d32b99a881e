#pragma once
// CrossPromo: the game screen's place for the publisher's own embedded-square advert, a short video
// of another game that loops in a small framed panel after level-ups. It shows only once the remote
// parameters are in, with "CROSS_PROMO_ENABLED" true and the build not in store review; before the
// parameters arrive, a request waits for them and is tried again once they do.
//
// The frame opens only when an advert is in hand and has started playing, so a placement with no
// advert (or one whose video cannot be played) never leaves an empty frame on screen. Without an
// advert the placement asks again every 2 s of unscaled time. A tap on the clickable area passes the
// click to the advert, which reports it and opens the promoted game's store page.
//
// The placement's object is the square's host (its video player lives there) and is disabled while
// nothing is shown. Its frame, the picture that shows the texture and the clickable area are scene
// data (the "CrossPromo" component of the game interface). One per scene; main thread only.
#include <glm/glm.hpp>
#include <memory>

#include "engine/Event.h"
#include "engine/Routine.h"
#include "engine/Ui.h"
#include "engine/Video.h"
#include "game/state/ManagerLinks.h"
#include "game/ui/toolkit/BaseObject.h"
#include "game/ui/toolkit/Panel.h"

namespace framework::crosspromo {
class CrossPromoService;
class EmbeddedSquare;
}  // namespace framework::crosspromo

namespace game::services {

class CrossPromo final : public ui::BaseObject {
 public:
  static constexpr float AdPollInterval = 2.0f;

  // --- designer data
  engine::Weak<ui::Panel> panel;           // the frame around the advert
  engine::Weak<engine::RawImage> picture;  // shows `texture`
  engine::Weak<engine::Button> clickArea;  // bound to Clicked()
  glm::ivec2 textureSize{96, 96};

  // Where the advert's video renders itself; made when the placement is created.
  std::shared_ptr<engine::RenderTexture> texture;

  // The remote parameters allow cross-promotion and the build is not in review. Before they arrive:
  // false, and Show runs once they do.
  static bool Enabled();
  static void Show();
  static void Hide();
  static void SetActive(bool active);
  void Clicked();

  static CrossPromo* Instance();
  // The game manager's link: Show() after level-ups.
  static state::ICrossPromo& Link();
  // Registers the "CrossPromo" component of the game's templates.
  static void RegisterComponent();

  bool AdOnScreen() const { return _currentAd != nullptr; }
  bool Waiting() const { return static_cast<bool>(_waitForAd); }

 protected:
  void Awake() override;
  void OnDestroy() override;

 private:
  static framework::crosspromo::CrossPromoService* Service();
  void ShowOnInstance();
  void ShowAd();
  void StartWaiting();
  engine::Routine WaitForAd();
  void OnAdHidden();
  void ReadInitialized();

  static inline engine::Weak<CrossPromo> _instance;

  std::shared_ptr<framework::crosspromo::EmbeddedSquare> _currentAd;
  engine::RoutineHandle _waitForAd;
  bool _initialized = false;
  bool _destroying = false;
  bool _activating = false;  // Show is enabling the object (Awake may run inside)
  engine::Subscription _coreInitialized = 0;
  engine::Subscription _click = 0;
};

}  // namespace game::services
