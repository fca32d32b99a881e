/*
 * Looks up an object's parts once at construction; a null source leaves every handle empty and
 * `tick` at -1.
 */
#include "game/ui/toolkit/ObjectContainer.h"

namespace game::ui {

ObjectContainer::ObjectContainer(engine::GameObject* source) : sceneObject(source) {
  if (!source) return;
  rectTransform = source->GetComponent<engine::RectTransform>();
  image = source->GetComponent<engine::Image>();
  text = source->GetComponent<engine::Text>();
  boxCollider = source->GetComponent<engine::BoxCollider>();
}

}  // namespace game::ui
