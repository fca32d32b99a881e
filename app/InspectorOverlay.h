#pragma once
// The advert inspector in the window: the overlay's pages come from the run's inspector (a few times
// a second while it is shown, never while it is hidden), and its test buttons force no fill or fill
// per format on the run's simulated advert networks (platform::outside::StandIns::ForceFill), never
// through the game.
// Main thread only.
#include "render/Overlay.h"

namespace platform::outside {
class StandIns;
}
namespace sdk::inspector {
class Inspector;
}

namespace app {

class InspectorOverlay {
 public:
  // The page that carries the test buttons: the adverts' page, the first.
  static constexpr int kButtonsPage = 0;

  // The buttons press on `standIns` (none: they do nothing); it must outlive the overlay.
  InspectorOverlay(const sdk::inspector::Inspector& inspector, platform::outside::StandIns* standIns,
                   bool shown);
  // Before a frame is drawn: new pages when it is shown and the last ones are older than a moment.
  void Update(double realSeconds);
  render::Overlay& Overlay() { return overlay_; }

 private:
  const sdk::inspector::Inspector& inspector_;
  render::Overlay overlay_;
  double lastPages_ = -1;
};

}  // namespace app
