#pragma once
// User-interface widgets as data with behaviour, in the style of a retained-mode game UI:
//   RectTransform  anchored layout inside the parent rectangle
//   Canvas         root of a widget tree, scaled from a reference resolution to the screen
//   CanvasGroup    alpha for a subtree; may block pointer input
//   Graphic        something drawn: colour, material, pointer target (Image, Text, NonDrawing...)
//   Image          sprite with colour, fill amount and material (default/disabled look)
//   RawImage       a picture that logic fills (a RenderTexture: a video, a decoded image), stretched
//   Text           font, size, string, alignment
//   Mask           clips children to its rectangle
//   Button         click event, interactable
//   ScrollRect     vertical scrolling of a content rectangle by drag or wheel
// The event system hit-tests the drawn order backwards, so what is drawn on top receives the press,
// and sends press/click/drag events to the nearest handler up the hierarchy. Coordinates are canvas
// units with the origin at the bottom left. Main thread only.
#include <glm/glm.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Event.h"
#include "engine/GameObject.h"
#include "engine/Input.h"

namespace engine {

class RenderTexture;

struct Rect {
  glm::vec2 min{0.0f};
  glm::vec2 size{0.0f};
  glm::vec2 Max() const { return min + size; }
  glm::vec2 Center() const { return min + size * 0.5f; }
  bool Contains(glm::vec2 p) const {
    return p.x >= min.x && p.y >= min.y && p.x <= min.x + size.x && p.y <= min.y + size.y;
  }
};

class RectTransform : public Component {
 public:
  RectTransform() : Component(kRectRole) {}
  glm::vec2 anchorMin{0.5f}, anchorMax{0.5f}, pivot{0.5f};
  glm::vec2 anchoredPosition{0.0f};
  glm::vec2 sizeDelta{100.0f};

  // Stretches to fill the parent.
  void Stretch() {
    anchorMin = {0, 0};
    anchorMax = {1, 1};
    sizeDelta = {0, 0};
    anchoredPosition = {0, 0};
  }

  // The rectangle in the parent's space, before this object's scale.
  Rect LocalRect() const;
  // The rectangle in canvas units, after every scale up the hierarchy.
  Rect WorldRect() const;
  // Size of the rectangle itself (after anchors, before scale).
  glm::vec2 Size() const { return LocalRect().size; }
  RectTransform* ParentRect() const;

  // Canvas-space mapping of this rectangle's inner space: world = origin + scale * local.
  struct Mapping {
    glm::vec2 origin{0.0f};
    glm::vec2 scale{1.0f};
    Rect rect;  // this rectangle in its own inner space
  };
  Mapping WorldMapping() const { return CachedMapping(); }

 private:
  // The mapping is kept with what it was computed from: this rectangle's fields and scale, its
  // parent's rectangle and the stamp of that one's mapping (or, for a canvas, the canvas size). The
  // fields are plain data anyone may write, so a lookup compares them (bit for bit) instead of
  // trusting a dirty flag, and recomputes only the levels that changed, never casting on the way up.
  struct Inputs {
    glm::vec2 anchorMin, anchorMax, pivot, anchoredPosition, sizeDelta, scale;
  };
  const Mapping& CachedMapping() const;
  mutable Mapping mapping_;
  mutable Inputs inputs_{};
  mutable const RectTransform* inputParent_ = nullptr;
  mutable std::uint64_t inputParentStamp_ = 0;
  mutable bool inputCanvas_ = false;
  // Changes whenever mapping_ is recomputed (unique across the run; 0: never computed).
  mutable std::uint64_t stamp_ = 0;
};

enum class RenderMode { ScreenSpaceOverlay, ScreenSpaceCamera };

// How a canvas scales from its reference resolution to the screen. MatchWidthOrHeight blends the
// two ratios by `matchWidthOrHeight`; Expand keeps the whole reference rectangle on every screen (the
// canvas grows in the longer direction, so widgets anchored to its edges spread out and none is cut
// off); Shrink keeps the canvas within it.
enum class ScreenMatchMode { MatchWidthOrHeight, Expand, Shrink };

class Canvas : public Component {
 public:
  Canvas() : Component(kCanvasRole) {}
  glm::vec2 referenceResolution{1080.0f, 1920.0f};
  ScreenMatchMode screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
  float matchWidthOrHeight = 0.5f;  // 0 = match width, 1 = match height (log-space blend)
  int sortingOrder = 0;
  RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
  // Canvases from this order up are the device's own (system dialogs, adverts): they cover all the
  // game draws, the particles it shows over its interface too.
  static constexpr int kDeviceOrder = 9000;

  // Canvas units per screen pixel inverse: screen = canvas * ScaleFactor().
  float ScaleFactor() const;
  glm::vec2 CanvasSize() const;
  glm::vec2 ScreenToCanvas(glm::vec2 screen) const { return screen / ScaleFactor(); }

  // The root canvases, highest sorting order first (creation order among equals), into `out`
  // (cleared first; reuse it to avoid allocating). Reads the registry of enabled canvases, never the
  // whole scene.
  static void ActiveCanvases(std::vector<Canvas*>& out);

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  // The scale factor with the screen and settings it was computed for (it takes two logarithms).
  struct ScaleInputs {
    glm::vec2 screen, reference;
    float match;
    ScreenMatchMode mode;
  };
  void UpdateScale() const;
  mutable ScaleInputs scaleInputs_{};
  mutable float scaleFactor_ = 1.0f;
  mutable glm::vec2 canvasSize_{0.0f};
  mutable bool scaleKnown_ = false;
};

class CanvasGroup : public Component {
 public:
  CanvasGroup() : Component(kGroupRole) {}
  float alpha = 1.0f;
  bool interactable = true;
  bool blocksRaycasts = true;
  bool ignoreParentGroups = false;
};

// Effective alpha and pointer flags of an object from its canvas groups.
float GroupAlpha(const GameObject& object);
bool GroupBlocksRaycasts(const GameObject& object);
bool GroupInteractable(const GameObject& object);

struct Material {
  std::string name;  // "" is the default look; "disabled" is the greyed look
};

class Graphic : public Component {
 public:
  Graphic() : Component(kGraphicRole) {}
  glm::vec4 color{1.0f};
  bool raycastTarget = true;
  Material material;
  // False for graphics that only catch pointer input (NonDrawingGraphic).
  virtual bool Draws() const { return true; }
};

enum class ImageType { Simple, Sliced, Filled };
enum class FillMethod { Horizontal, Vertical, Radial360 };

class Image : public Graphic {
 public:
  std::string sprite;
  ImageType type = ImageType::Simple;
  FillMethod fillMethod = FillMethod::Horizontal;
  float fillAmount = 1.0f;
  bool preserveAspect = false;
};

// Draws `texture` stretched over its rectangle, times `color`; nothing while it has none. The front
// end uploads the picture again only when the texture's Version() changed.
class RawImage : public Graphic {
 public:
  std::shared_ptr<const RenderTexture> texture;  // read only: pictures may be shared
};

enum class TextAnchor {
  UpperLeft,
  UpperCenter,
  UpperRight,
  MiddleLeft,
  MiddleCenter,
  MiddleRight,
  LowerLeft,
  LowerCenter,
  LowerRight
};

class Text : public Graphic {
 public:
  Text() { raycastTarget = false; }
  std::string text;
  std::string font;  // font family name; "" is the default font
  float fontSize = 40.0f;
  TextAnchor alignment = TextAnchor::MiddleCenter;
  bool wrap = true;
  float lineSpacing = 1.0f;
  // Bumped by whoever changes the text, so renderers can cache laid-out glyphs.
  std::uint64_t version = 0;
  // Assigns in place, so a text that changes often reuses the string's storage.
  void SetText(std::string_view value) {
    if (value == text) return;
    text.assign(value);
    ++version;
  }
};

// Draws the Text on its object with an outline in `effectColor` (its alpha times the text's), as
// far out as `effectDistance` canvas units: a text that must read over anything (a floating
// "Level up!" over grass and pavement alike). An outlined text gets no drop shadow.
class Outline : public Component {
 public:
  glm::vec4 effectColor{0.0f, 0.0f, 0.0f, 1.0f};
  float effectDistance = 2.0f;
};

class Mask : public Component {
 public:
  Mask() : Component(kMaskRole) {}
  bool showMaskGraphic = true;
};

// --- pointer events

struct PointerEventData {
  glm::vec2 position{0.0f};       // canvas units
  glm::vec2 pressPosition{0.0f};  // canvas units
  glm::vec2 delta{0.0f};          // canvas units since the last event
  glm::vec2 scrollDelta{0.0f};
  GameObject* pressed = nullptr;  // object that received the press
};

class IPointerDownHandler {
 public:
  virtual ~IPointerDownHandler() = default;
  virtual void OnPointerDown(const PointerEventData& data) = 0;
};
class IPointerUpHandler {
 public:
  virtual ~IPointerUpHandler() = default;
  virtual void OnPointerUp(const PointerEventData& data) = 0;
};
class IPointerClickHandler {
 public:
  virtual ~IPointerClickHandler() = default;
  virtual void OnPointerClick(const PointerEventData& data) = 0;
};
class IDragHandler {
 public:
  virtual ~IDragHandler() = default;
  virtual void OnBeginDrag(const PointerEventData& data) {}
  virtual void OnDrag(const PointerEventData& data) = 0;
  virtual void OnEndDrag(const PointerEventData& data) {}
};
class IScrollHandler {
 public:
  virtual ~IScrollHandler() = default;
  virtual void OnScroll(const PointerEventData& data) = 0;
};

class Button : public Component,
               public IPointerClickHandler,
               public IPointerDownHandler,
               public IPointerUpHandler {
 public:
  bool interactable = true;
  Event<> OnClick;
  // Raised for a click on any interactable button, after its own OnClick (the click sound).
  static inline Event<> AnyClick;
  // Raised on press and release as well, for widgets that animate under the finger.
  Event<> OnPress;
  Event<> OnRelease;

  bool IsInteractable() const { return interactable && GroupInteractable(GetGameObject()); }
  void OnPointerClick(const PointerEventData&) override {
    if (!IsInteractable()) return;
    OnClick.Invoke();
    AnyClick.Invoke();
  }
  void OnPointerDown(const PointerEventData&) override {
    if (IsInteractable()) OnPress.Invoke();
  }
  void OnPointerUp(const PointerEventData&) override {
    if (IsInteractable()) OnRelease.Invoke();
  }
};

class ScrollRect : public Component, public IDragHandler, public IScrollHandler {
 public:
  RectTransform* content = nullptr;  // child whose height exceeds the viewport
  bool vertical = true;
  float scrollSensitivity = 40.0f;

  // 0 = bottom, 1 = top, as the engine convention goes.
  float VerticalNormalizedPosition() const;
  void SetVerticalNormalizedPosition(float value);

  Event<const PointerEventData&> BeginDrag;
  // A turn of the mouse wheel over the view (it scrolls by scrollSensitivity per step).
  Event<const PointerEventData&> Scrolled;
  Event<float> ValueChanged;

  void OnBeginDrag(const PointerEventData& data) override { BeginDrag.Invoke(data); }
  void OnDrag(const PointerEventData& data) override;
  void OnScroll(const PointerEventData& data) override;

 private:
  float Overflow() const;
  void MoveContent(float dy);
};

// Hit-testing and event delivery for the pointer. Hosts do not call this directly: Input does.
class EventSystem {
 public:
  // The topmost widget that takes the pointer at this screen position, or null.
  static GameObject* HitTest(glm::vec2 screenPosition);
  static void Process(const struct PointerEvent& event);
  static void Reset();
  // Centre of a widget in screen pixels (for tests and the bot pressing it).
  static glm::vec2 ScreenCenterOf(const GameObject& widget);
  // Drag distance in screen pixels before a press turns into a drag.
  static inline float dragThreshold = 10.0f;
};

}  // namespace engine
