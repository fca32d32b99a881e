#pragma once
// A panel whose sections appear one after another: each time it is shown, every slice's content is
// hidden and then faded in `delay` seconds (unscaled) after the reveal began, with an optional pop.
// The reveal runs even when the panel itself is shown immediately; hiding leaves the slices alone,
// as they fade out with the whole panel. Main thread only.
#include <vector>

#include "game/ui/toolkit/Panel.h"
#include "game/ui/toolkit/Pop.h"

namespace game::ui {

class SlicedPanel : public Panel {
 public:
  struct Slice {
    engine::Weak<Panel> content;
    engine::Weak<Pop> pop;  // may be empty: the slice only fades
    float delay = 0;        // seconds after the reveal starts
  };

  // --- designer data; sorted by delay when the panel is created
  std::vector<Slice> slices;

  void SetActive(bool active, bool immediate = false, Action onComplete = {}) override;

 protected:
  void Awake() override;
  void OnEnable() override;

 private:
  engine::Routine Reveal();
  void StartReveal();

  engine::RoutineHandle _reveal;
  bool _revealPending = false;
};

}  // namespace game::ui
