#pragma once
// Base of the game's scene components: quick access to the parts of its own scene object.
//
// The scene object and its transform are the component's own object (the transform lives on the
// object in this engine), so they are always current. The UI rectangle, physics body, image and
// button are looked up on first access only: a part that is missing then stays missing, and a part
// destroyed later reads as null through its weak handle. Main thread only.
#include "engine/GameObject.h"
#include "engine/Physics.h"
#include "engine/Ui.h"

namespace game::ui {

class BaseObject : public engine::Component {
 public:
  engine::GameObject& SceneObject() const { return GetGameObject(); }
  engine::GameObject& Transform() const { return GetGameObject(); }

  engine::RectTransform* UiRect();
  engine::Rigidbody* PhysicsBody();
  engine::Image* ImageWidget();
  engine::Button* ButtonWidget();

 private:
  engine::Weak<engine::RectTransform> _uiRect;
  engine::Weak<engine::Rigidbody> _physicsBody;
  engine::Weak<engine::Image> _image;
  engine::Weak<engine::Button> _button;
  bool _uiRectInitialized = false;
  bool _physicsBodyInitialized = false;
  bool _imageInitialized = false;
  bool _buttonInitialized = false;
};

}  // namespace game::ui
