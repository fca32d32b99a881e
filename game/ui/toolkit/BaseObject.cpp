/*
 * Each accessor shares one lazy lookup, with its own weak handle and flag.
 */
#include "game/ui/toolkit/BaseObject.h"

namespace game::ui {

namespace {
template <class T>
T* LookUpOnce(const engine::Component& self, engine::Weak<T>& cache, bool& initialized) {
  // The flag is needed because a null handle alone cannot tell a part not yet looked up from one
  // that is missing.
  if (!initialized) {
    initialized = true;
    cache = self.GetComponent<T>();
  }
  return cache.Get();
}
}  // namespace

engine::RectTransform* BaseObject::UiRect() {
  return LookUpOnce(*this, _uiRect, _uiRectInitialized);
}
engine::Rigidbody* BaseObject::PhysicsBody() {
  return LookUpOnce(*this, _physicsBody, _physicsBodyInitialized);
}
engine::Image* BaseObject::ImageWidget() {
  return LookUpOnce(*this, _image, _imageInitialized);
}
engine::Button* BaseObject::ButtonWidget() {
  return LookUpOnce(*this, _button, _buttonInitialized);
}

}  // namespace game::ui
