#pragma once
// Relays the start of the player's own scrolling on a scroll view (a drag, or a turn of the mouse
// wheel) as a plain event, for screens that must stop their own automatic scrolling as soon as the
// player takes over. It listens to the ScrollRect on its own object rather than taking drag events
// itself, since the event system gives a drag to one handler per object and the scroll view must
// keep receiving it. Main thread only.
#include "engine/Event.h"
#include "engine/GameObject.h"
#include "engine/Ui.h"

namespace game::ui {

class ScrollListener : public engine::Component {
 public:
  engine::Event<> onBeginDrag;

 protected:
  void Awake() override { Bind(); }
  void Start() override;
  void OnDestroy() override;

 private:
  void Bind();
  void OnScrollBeginDrag(const engine::PointerEventData& data);

  engine::Weak<engine::ScrollRect> _scroll;
};

}  // namespace game::ui
