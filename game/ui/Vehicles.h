#pragma once
// The vehicles list: one card per vehicle type, showing which types are unlocked and which have been
// refuelled once, flashing what changed since the player last looked, and scrolling to the type that
// changed last; and the button with the badge of changed types that opens it. Main thread only.
#include <string>
#include <vector>

#include "engine/Ui.h"
#include "framework/localization/Label.h"
#include "game/simulation/coins/Counter.h"
#include "game/state/Vehicles.h"
#include "game/ui/toolkit/BaseObject.h"
#include "game/ui/toolkit/Panel.h"

namespace game::ui {

// One card.
class VehicleInfo : public BaseObject {
 public:
  static constexpr float LockedIconAlpha = 0.75f;

  // --- designer data
  engine::Weak<engine::GameObject> lockedContent, unlockedContent;
  engine::Weak<engine::Image> background, icon, unlocked, refueled, highlight;
  engine::Weak<framework::localization::Label> lockedLabel0, lockedLabel1;
  engine::Weak<framework::localization::Label> nameLabel;  // key "vehicle_" + the type's name
  std::string background0 = "round", background1 = "round";
  glm::vec4 background0Color{0.85f, 0.88f, 0.93f, 1.0f}, background1Color{1.0f, 0.95f, 0.75f, 1.0f};
  glm::vec4 state0Color{0.75f, 0.78f, 0.84f, 1.0f}, state1Color{0.3f, 0.78f, 0.35f, 1.0f};
  glm::vec4 worldColor{0.2f, 0.5f, 0.9f, 1.0f}, levelColor{0.9f, 0.5f, 0.1f, 1.0f};
  state::VehicleData* data = nullptr;

  bool Active() const { return _active; }
  void SetActiveCard(bool active) { _active = active; }
  void Refresh();

 protected:
  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  bool _active = false;
  bool _subscribed = false;
  std::string _nameKey;  // refilled by each Refresh, so a warm card builds no text
};

class VehiclesList : public Panel {
 public:
  static constexpr float ContentBase = 165.0f, CardHeight = 170.0f;
  static constexpr float FocusSpeed = 5.0f;  // per second of unscaled time

  // --- designer data
  std::string cardTemplate = "UI/VehicleCard";
  engine::Weak<engine::RectTransform> content;
  engine::Weak<engine::ScrollRect> scroller;
  engine::Weak<engine::Button> closeButton;

  int Count() const { return static_cast<int>(state::VehiclesConfig::Instance().units.size()); }
  const std::vector<engine::Weak<VehicleInfo>>& Cards() const { return _units; }
  int FocusIndex() const { return _focusIndex; }
  // Where the focus scrolls to: 1 = top, 0 = bottom.
  static float FocusPosition(int focusIndex, int count);
  // Where the list scrolls to for the card at `focusIndex`: the top while that card shows there
  // whole (a list opens at its first card whenever it can), otherwise FocusPosition.
  float FocusTarget(int focusIndex) const;

  // Opens the list at its top, or scrolled to the card that changed last when it lies further down.
  void Show();
  void Hide();
  // The player's own scrolling (a drag, the mouse wheel) takes over from the automatic scrolling.
  void EndFocus() { _focusIndex = -1; }

 protected:
  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void OnBeginDrag(const engine::PointerEventData&) { EndFocus(); }

  std::vector<engine::Weak<VehicleInfo>> _units;
  int _focusIndex = -1;
};

class VehiclesButton : public BaseObject {
 public:
  // --- designer data
  engine::Weak<VehiclesList> list;
  engine::Weak<simulation::Counter> counter;

  void Refresh();
  void Clicked();

 protected:
  void Awake() override;
  void Start() override;
  void OnDestroy() override;

 private:
  void PopBadge();
  engine::Weak<engine::Button> _button;
};

}  // namespace game::ui
