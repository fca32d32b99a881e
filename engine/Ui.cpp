/*
 * Lays out rectangles, scales canvases and turns queued pointer events into handler calls. Layout
 * is worked out on request: a mapping is rebuilt when its own inputs, its parent or the parent's
 * stamp differ from last time, and its new stamp carries the change down the tree.
 * Input::BeginFrame takes the queued events as the frame's batch, and DispatchPointerEvents then
 * passes them in order to EventSystem::Process, which hit-tests the canvases and remembers one
 * press between events. The press, the canvas list and the stamps are static state for the main
 * thread.
 */
#include "engine/Ui.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "engine/Runtime.h"

namespace engine {

// [SECTION] Layout

RectTransform* RectTransform::ParentRect() const {
  // Only the direct parent is asked: if it has no RectTransform, the chain ends and this rectangle
  // lays out as a loose one.
  GameObject* parent = GetGameObject().Parent();
  return parent ? parent->GetComponent<RectTransform>() : nullptr;
}

// Anchors are fractions of the parent, and sizeDelta adds to the span between them. In a parent
// 100 wide at 0, anchors 0 and 1, pivot 0.5 and sizeDelta -20 give width 80, a pivot at 50 and a
// rectangle from 10 to 90.
static Rect LayoutIn(const RectTransform& r, const Rect& parent) {
  const glm::vec2 aMin = parent.min + r.anchorMin * parent.size;
  const glm::vec2 aMax = parent.min + r.anchorMax * parent.size;
  const glm::vec2 size = (aMax - aMin) + r.sizeDelta;
  const glm::vec2 pivotPos = aMin + (aMax - aMin) * r.pivot + r.anchoredPosition;
  return Rect{pivotPos - r.pivot * size, size};
}

namespace {
// Compares bytes, not values: an unchanged NaN counts as equal and does not force a rebuild on
// each call, while 0 and -0 differ and cost one needless rebuild. Padding would be compared too,
// hence the size assertions in the callers.
template <class T>
bool SameBits(const T& a, const T& b) {
  static_assert(std::is_trivially_copyable_v<T>);
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}
// One counter serves every rectangle and starts at 1, so 0 can mean "not computed", and a new
// parent at a reused address cannot match an old stamp.
std::uint64_t NextMappingStamp() {
  static std::uint64_t last = 0;  // main thread only
  return ++last;
}
}  // namespace

const RectTransform::Mapping& RectTransform::CachedMapping() const {
  static_assert(sizeof(Inputs) == 12 * sizeof(float), "compared bit for bit: no padding");
  const GameObject& object = GetGameObject();
  // A canvas is a layout root even below another canvas: its own anchors and scale are ignored and
  // it spans the canvas size from (0, 0). inputCanvas_ keeps a mapping made as a plain widget from
  // passing as this one, and the reverse.
  if (const auto* canvas = object.GetComponent<Canvas>()) {
    const glm::vec2 size = canvas->CanvasSize();
    if (stamp_ == 0 || !inputCanvas_ || !SameBits(size, mapping_.rect.size)) {
      mapping_ = Mapping{{0, 0}, {1, 1}, Rect{{0, 0}, size}};
      inputCanvas_ = true;
      stamp_ = NextMappingStamp();
    }
    return mapping_;
  }
  const RectTransform* parent = ParentRect();
  const Mapping* p = parent ? &parent->CachedMapping() : nullptr;
  // Read after the parent's CachedMapping call, which may renew the stamp; read earlier, it would
  // miss a change higher up.
  const std::uint64_t parentStamp = parent ? parent->stamp_ : 0;
  const Inputs inputs{anchorMin,        anchorMax, pivot,
                      anchoredPosition, sizeDelta, glm::vec2(object.LocalScale())};
  if (stamp_ != 0 && !inputCanvas_ && parent == inputParent_ && parentStamp == inputParentStamp_ &&
      SameBits(inputs, inputs_))
    return mapping_;
  if (!p) {
    // A loose widget outside any canvas lays out against an empty rectangle at the origin.
    mapping_ = Mapping{{0, 0}, {1, 1}, LayoutIn(*this, Rect{})};
  } else {
    const Rect local = LayoutIn(*this, p->rect);
    const glm::vec2 pivotPos = local.min + pivot * local.size;
    const glm::vec2 s = inputs.scale;
    // A local point q maps to origin + scale * q, and the origin is chosen so that scaling leaves
    // the pivot in place. Under an unscaled parent at 0, pivot 50 and scale 2 give origin -50: 50
    // stays at 50 and 60 goes to 70.
    mapping_ = Mapping{p->origin + p->scale * pivotPos * (glm::vec2(1.0f) - s), p->scale * s, local};
  }
  inputs_ = inputs;
  inputParent_ = parent;
  inputParentStamp_ = parentStamp;
  inputCanvas_ = false;
  stamp_ = NextMappingStamp();
  return mapping_;
}

Rect RectTransform::LocalRect() const {
  return CachedMapping().rect;
}

Rect RectTransform::WorldRect() const {
  const Mapping m = WorldMapping();
  return Rect{m.origin + m.scale * m.rect.min, m.scale * m.rect.size};
}

void Canvas::UpdateScale() const {
  static_assert(sizeof(ScaleInputs) == 6 * sizeof(float), "compared bit for bit: no padding");
  const ScaleInputs inputs{Input::ScreenSize(), referenceResolution, matchWidthOrHeight, screenMatchMode};
  // The screen size is among the inputs, so a resize takes effect at the next query without any
  // notification.
  if (scaleKnown_ && SameBits(inputs, scaleInputs_)) return;
  scaleInputs_ = inputs;
  scaleKnown_ = true;
  scaleFactor_ = [&] {
    const glm::vec2 screen = inputs.screen;
    // A missing reference or screen size gives factor 1, which also keeps zero out of the
    // divisions and logarithms below.
    if (referenceResolution.x <= 0 || referenceResolution.y <= 0 || screen.x <= 0 || screen.y <= 0)
      return 1.0f;
    const float w = screen.x / referenceResolution.x, h = screen.y / referenceResolution.y;
    switch (screenMatchMode) {
      case ScreenMatchMode::Expand:
        // The smaller ratio keeps the canvas at least as large as the reference on both axes, the
        // larger one at most as large. Screen 2000x500 with reference 1000x500 has ratios 2 and 1:
        // Expand gives a 2000x500 canvas, Shrink 1000x250.
        return std::min(w, h);
      case ScreenMatchMode::Shrink:
        return std::max(w, h);
      case ScreenMatchMode::MatchWidthOrHeight:
        break;
    }
    const float logW = std::log2(w), logH = std::log2(h);
    // Blends the ratios by their logarithms, so that doubling and halving weigh the same: 0 yields
    // w, 1 yields h, and w = 4, h = 1 at 0.5 yields 2.
    return std::exp2(logW + (logH - logW) * matchWidthOrHeight);
  }();
  canvasSize_ = inputs.screen / scaleFactor_;
}

float Canvas::ScaleFactor() const {
  UpdateScale();
  return scaleFactor_;
}

glm::vec2 Canvas::CanvasSize() const {
  UpdateScale();
  return canvasSize_;
}

namespace {
// Enabled canvases in creation order (the order a scan of the scene would meet them in).
std::vector<Canvas*>& EnabledCanvases() {
  static std::vector<Canvas*> canvases;
  return canvases;
}
}  // namespace

void Canvas::OnEnable() {
  auto& all = EnabledCanvases();
  // Placed by serial rather than appended, so a canvas switched off and on returns to its old
  // place, which decides ties in ActiveCanvases.
  const auto at = std::upper_bound(all.begin(), all.end(), this, [](const Canvas* a, const Canvas* b) {
    return a->Serial() < b->Serial();
  });
  all.insert(at, this);
}

void Canvas::OnDisable() {
  std::erase(EnabledCanvases(), this);
}

void Canvas::ActiveCanvases(std::vector<Canvas*>& result) {
  result.clear();
  for (Canvas* canvas : EnabledCanvases()) {
    if (!canvas->IsActiveAndEnabled()) continue;
    // Nested canvases draw as part of their parent's tree.
    GameObject* parent = canvas->GetGameObject().Parent();
    if (parent && parent->GetComponentInParent<Canvas>()) continue;
    result.push_back(canvas);
  }
  // Insertion sort: stable like std::stable_sort, but without its temporary buffer, so hit-testing
  // the pointer every frame allocates nothing. There are only ever a handful of root canvases.
  for (std::size_t i = 1; i < result.size(); ++i) {
    Canvas* c = result[i];
    std::size_t j = i;
    // Highest order first, as hit-testing needs. The strict comparison keeps equals in creation
    // order: 0, 5, 5 becomes 5, 5, 0 with the fives unswapped.
    for (; j > 0 && result[j - 1]->sortingOrder < c->sortingOrder; --j)
      result[j] = result[j - 1];
    result[j] = c;
  }
}

// [SECTION] Canvas groups

template <class F>
static void ForEachGroup(const GameObject& object, F&& f) {
  // Walks from the object itself upwards. A group with ignoreParentGroups still counts and ends
  // the walk after itself; a disabled group is passed over, that flag included.
  for (const GameObject* g = &object; g; g = g->Parent()) {
    auto* group = g->GetComponent<CanvasGroup>();
    if (group && group->Enabled()) {
      f(*group);
      if (group->ignoreParentGroups) return;
    }
  }
}

float GroupAlpha(const GameObject& object) {
  // Alphas multiply, so 0.5 inside 0.5 gives 0.25; without a group the result is 1.
  float alpha = 1.0f;
  ForEachGroup(object, [&](const CanvasGroup& g) { alpha *= g.alpha; });
  return alpha;
}

bool GroupBlocksRaycasts(const GameObject& object) {
  bool blocks = true;
  ForEachGroup(object, [&](const CanvasGroup& g) { blocks = blocks && g.blocksRaycasts; });
  return blocks;
}

bool GroupInteractable(const GameObject& object) {
  bool interactable = true;
  ForEachGroup(object, [&](const CanvasGroup& g) { interactable = interactable && g.interactable; });
  return interactable;
}

// [SECTION] Scroll view

float ScrollRect::Overflow() const {
  // The viewport is this object's own rectangle. The result is also the upper limit of content's
  // anchoredPosition.y, and 0 means there is nothing to scroll.
  if (!content) return 0;
  const float viewport = GetComponent<RectTransform>() ? GetComponent<RectTransform>()->Size().y : 0;
  return std::max(0.0f, content->Size().y - viewport);
}

float ScrollRect::VerticalNormalizedPosition() const {
  const float overflow = Overflow();
  if (!content || overflow <= 0) return 1.0f;
  // 1 is the top and 0 the end: with an overflow of 400, y = 100 gives 0.75.
  return 1.0f - std::clamp(content->anchoredPosition.y / overflow, 0.0f, 1.0f);
}

void ScrollRect::SetVerticalNormalizedPosition(float value) {
  if (!content) return;
  const float before = VerticalNormalizedPosition();
  content->anchoredPosition.y = (1.0f - std::clamp(value, 0.0f, 1.0f)) * Overflow();
  // Compares positions after clamping, so a listener that sets the same value again raises no
  // further event.
  if (VerticalNormalizedPosition() != before) ValueChanged.Invoke(VerticalNormalizedPosition());
}

void ScrollRect::MoveContent(float dy) {
  // The vertical flag stops drags and the wheel only; SetVerticalNormalizedPosition moves the
  // content regardless.
  if (!content || !vertical) return;
  const float before = VerticalNormalizedPosition();
  content->anchoredPosition.y = std::clamp(content->anchoredPosition.y + dy, 0.0f, Overflow());
  if (VerticalNormalizedPosition() != before) ValueChanged.Invoke(VerticalNormalizedPosition());
}

void ScrollRect::OnDrag(const PointerEventData& data) {
  MoveContent(data.delta.y);
}
void ScrollRect::OnScroll(const PointerEventData& data) {
  // Raised before the move, and even when the content cannot move.
  Scrolled.Invoke(data);
  MoveContent(-data.scrollDelta.y * scrollSensitivity);
}

// [SECTION] Event system

namespace {

// The handlers are chosen at the press, so later events reach them even after the pointer has left
// their widgets. They are held weakly because they may be destroyed before the release.
// pressScreen is in pixels for the drag threshold; the other two positions are in canvas units.
struct Press {
  bool active = false;
  bool dragging = false;
  Weak<GameObject> hit;
  Weak<Component> downHandler, upHandler, clickHandler, dragHandler;
  glm::vec2 pressScreen{0.0f}, lastCanvas{0.0f}, pressCanvas{0.0f};
  Canvas* canvas = nullptr;
};
Press& CurrentPress() {
  static Press p;
  return p;
}

bool Clipped(const GameObject& object, glm::vec2 point) {
  // Starts at the parent, so a mask clips what lies below it but not its own object.
  for (const GameObject* g = object.Parent(); g; g = g->Parent()) {
    auto* mask = g->GetComponent<Mask>();
    auto* rect = g->GetComponent<RectTransform>();
    if (mask && mask->Enabled() && rect && !rect->WorldRect().Contains(point)) return true;
  }
  return false;
}

bool TakesPointer(const GameObject& object, glm::vec2 point) {
  auto* graphic = object.GetComponent<Graphic>();
  if (!graphic || !graphic->IsActiveAndEnabled() || !graphic->raycastTarget) return false;
  auto* rect = object.GetComponent<RectTransform>();
  if (!rect || !rect->WorldRect().Contains(point)) return false;
  return GroupBlocksRaycasts(object) && !Clipped(object, point);
}

// Last drawn first: later siblings and children lie on top.
GameObject* HitInTree(GameObject& node, glm::vec2 point) {
  // An inactive node hides its whole subtree. The node's own rectangle is tested last and does not
  // limit its children, so a child reaching outside its parent can still be hit unless a mask
  // clips it.
  if (!node.ActiveInHierarchy()) return nullptr;
  const auto& children = node.Children();
  for (auto it = children.rbegin(); it != children.rend(); ++it)
    if (GameObject* hit = HitInTree(**it, point)) return hit;
  return TakesPointer(node, point) ? &node : nullptr;
}

template <class I>
Component* FindHandler(GameObject* from) {
  // The nearest object with a usable handler wins, so a press on a label reaches the button around
  // it. Callers cast the result back to the same I.
  for (GameObject* g = from; g; g = g->Parent())
    for (auto& c : g->Components())
      if (dynamic_cast<I*>(c.get()) && c->IsActiveAndEnabled() && !c->IsDestroyPending()) return c.get();
  return nullptr;
}

GameObject* HitWithCanvas(glm::vec2 screen, Canvas** canvasOut) {
  static std::vector<Canvas*> canvases;  // main thread only; reused so pointer events do not allocate
  Canvas::ActiveCanvases(canvases);
  for (Canvas* canvas : canvases) {
    if (GameObject* hit = HitInTree(canvas->GetGameObject(), canvas->ScreenToCanvas(screen))) {
      if (canvasOut) *canvasOut = canvas;
      return hit;
    }
  }
  return nullptr;
}

}  // namespace

GameObject* EventSystem::HitTest(glm::vec2 screenPosition) {
  return HitWithCanvas(screenPosition, nullptr);
}

glm::vec2 EventSystem::ScreenCenterOf(const GameObject& widget) {
  auto* rect = widget.GetComponent<RectTransform>();
  auto* canvas = widget.GetComponentInParent<Canvas>();
  if (!rect) return {0, 0};
  // WorldRect is in canvas units; the scale factor turns them into the pixels HitTest expects, so
  // at factor 2 a centre of (100, 50) becomes (200, 100).
  return rect->WorldRect().Center() * (canvas ? canvas->ScaleFactor() : 1.0f);
}

void EventSystem::Reset() {
  CurrentPress() = Press{};
}

void EventSystem::Process(const PointerEvent& event) {
  Press& press = CurrentPress();
  // Scale and press position are taken before the switch because Up clears the press and still
  // needs both.
  const float scale = press.canvas ? press.canvas->ScaleFactor() : 1.0f;
  PointerEventData data;
  data.pressPosition = press.pressCanvas;

  switch (event.action) {
    case PointerAction::Down: {
      press = Press{};
      Canvas* canvas = nullptr;
      GameObject* hit = HitWithCanvas(event.position, &canvas);
      Input::SetOverUi(hit != nullptr);
      if (!hit) return;
      press.active = true;
      press.canvas = canvas;
      press.hit = hit;
      press.pressScreen = event.position;
      press.pressCanvas = press.lastCanvas = canvas->ScreenToCanvas(event.position);
      // Each kind of handler is searched for separately, so one press can offer its click to a
      // button and its drag to the scroll view around it.
      press.downHandler = FindHandler<IPointerDownHandler>(hit);
      press.upHandler = FindHandler<IPointerUpHandler>(hit);
      press.clickHandler = FindHandler<IPointerClickHandler>(hit);
      press.dragHandler = FindHandler<IDragHandler>(hit);
      data.position = data.pressPosition = press.pressCanvas;
      data.pressed = hit;
      if (auto* h = press.downHandler.Get()) dynamic_cast<IPointerDownHandler*>(h)->OnPointerDown(data);
      return;
    }
    case PointerAction::Move: {
      if (!press.active) return;
      const glm::vec2 canvasPos = event.position / scale;
      data.position = canvasPos;
      data.delta = canvasPos - press.lastCanvas;
      data.pressed = press.hit.Get();
      // Updated even before a drag begins, so the first drag delta covers the latest move only: at
      // scale 1 and threshold 10, two moves of 6 pixels start the drag with a delta of 6.
      press.lastCanvas = canvasPos;
      auto* drag = press.dragHandler.Get();
      if (!drag) return;
      if (!press.dragging && glm::length(event.position - press.pressScreen) >= dragThreshold) {
        press.dragging = true;
        dynamic_cast<IDragHandler*>(drag)->OnBeginDrag(data);
      }
      if (press.dragging) dynamic_cast<IDragHandler*>(drag)->OnDrag(data);
      return;
    }
    case PointerAction::Up: {
      if (!press.active) return;
      // Copied and cleared before any handler runs, so a handler that sends another event through
      // Process does not find the finished press.
      Press done = press;
      press = Press{};
      data.position = event.position / scale;
      data.pressed = done.hit.Get();
      if (auto* h = done.upHandler.Get()) dynamic_cast<IPointerUpHandler*>(h)->OnPointerUp(data);
      // A drag never ends in a click, even if its handler has died meanwhile.
      if (done.dragging) {
        if (auto* d = done.dragHandler.Get()) dynamic_cast<IDragHandler*>(d)->OnEndDrag(data);
        return;
      }
      // A click needs the release over the same handler that took the press.
      GameObject* hitUp = HitTest(event.position);
      Component* clickUp = hitUp ? FindHandler<IPointerClickHandler>(hitUp) : nullptr;
      // Handlers are compared, not hit objects: pressing a button's label and releasing on its
      // icon still clicks.
      if (clickUp && clickUp == done.clickHandler.Get())
        dynamic_cast<IPointerClickHandler*>(clickUp)->OnPointerClick(data);
      return;
    }
    case PointerAction::Scroll: {
      Canvas* canvas = nullptr;
      GameObject* hit = HitWithCanvas(event.position, &canvas);
      if (!hit) return;
      data.position = canvas->ScreenToCanvas(event.position);
      data.scrollDelta = event.scrollDelta;
      if (auto* h = FindHandler<IScrollHandler>(hit)) dynamic_cast<IScrollHandler*>(h)->OnScroll(data);
      return;
    }
  }
}

// [SECTION] Input

void Input::QueuePointer(const PointerEvent& event) {
  queue_.push_back(event);
}

void Input::BeginFrame() {
  down_ = up_ = false;
  // Events queued from here on wait for the next frame. The swap counts on DispatchPointerEvents
  // having emptied batch_, or old events would return to the queue.
  batch_.swap(queue_);
  for (const auto& e : batch_) {
    position_ = e.position;
    if (e.action == PointerAction::Down) {
      // A press and release in one batch leave down_ and up_ both true and held_ false, so a quick
      // tap is not lost.
      down_ = held_ = true;
    } else if (e.action == PointerAction::Up) {
      up_ = true;
      held_ = false;
    }
  }
}

void Input::DispatchPointerEvents() {
  // An event queued by a handler goes to queue_, not into the batch being walked.
  for (const auto& e : batch_)
    EventSystem::Process(e);
  batch_.clear();
}

void Input::Reset() {
  queue_.clear();
  batch_.clear();
  // position_ is not cleared and keeps the last pointer position.
  down_ = held_ = up_ = overUi_ = false;
  EventSystem::Reset();
}

}  // namespace engine
