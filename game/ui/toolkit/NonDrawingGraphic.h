#pragma once
// An invisible touch area: takes part in pointer hit-testing like any graphic but draws nothing, so a
// large tap target costs no fill. Main thread only.
#include "engine/Ui.h"

namespace game::ui {

class NonDrawingGraphic : public engine::Graphic {
 public:
  bool Draws() const override { return false; }
};

}  // namespace game::ui
