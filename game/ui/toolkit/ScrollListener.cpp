/*
 * Relays a ScrollRect's drag-begin and scroll events as one event without arguments. Binding is
 * tried in Awake and again in Start, and OnDestroy detaches both handlers.
 */
#include "game/ui/toolkit/ScrollListener.h"

#include "engine/Debug.h"

namespace game::ui {

void ScrollListener::Bind() {
  // Awake and Start both come here, so a second call must stop, or the same handlers would be
  // added twice.
  if (_scroll) return;
  if (auto* scroll = GetComponent<engine::ScrollRect>()) {
    _scroll = scroll;
    scroll->BeginDrag.Add(this, &ScrollListener::OnScrollBeginDrag);
    scroll->Scrolled.Add(this, &ScrollListener::OnScrollBeginDrag);
  }
}

void ScrollListener::Start() {
  // The scroll view may have been added to the object after this listener.
  Bind();
  if (!_scroll)
    engine::Debug::LogWarning("ScrollListener on '" + GetGameObject().Name() +
                              "' has no ScrollRect to listen to");
}

void ScrollListener::OnDestroy() {
  if (auto* scroll = _scroll.Get()) {
    scroll->BeginDrag.Remove(this, &ScrollListener::OnScrollBeginDrag);
    scroll->Scrolled.Remove(this, &ScrollListener::OnScrollBeginDrag);
  }
}

void ScrollListener::OnScrollBeginDrag(const engine::PointerEventData&) {
  onBeginDrag.Invoke();
}

}  // namespace game::ui
