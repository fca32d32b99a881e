#pragma once
// The parts of one scene object captured once, for owners that animate many small objects (pump
// parts, pictures, hint circles). Each part may be empty and reads as empty once destroyed. The
// object's transform is the object itself in this engine. `tick` is free for the owner's timing.
#include "engine/GameObject.h"
#include "engine/Physics.h"
#include "engine/Ui.h"

namespace game::ui {

class ObjectContainer {
 public:
  ObjectContainer() = default;
  explicit ObjectContainer(engine::GameObject* source);

  engine::Weak<engine::GameObject> sceneObject;
  engine::Weak<engine::RectTransform> rectTransform;
  engine::Weak<engine::Image> image;
  engine::Weak<engine::Text> text;
  engine::Weak<engine::BoxCollider> boxCollider;
  float tick = -1;
};

}  // namespace game::ui
