#include "game/ui/ParameterButton.h"

#include <algorithm>
#include <limits>

#include "engine/Display.h"
#include "engine/Time.h"
#include "game/state/Formats.h"
#include "game/state/Manager.h"
#include "game/ui/Looks.h"
#include "game/ui/Video.h"
#include "game/ui/toolkit/CanvasSpace.h"

namespace game::ui {

using state::Formats;
using state::Manager;

// [SECTION] Derived values

state::Property<int>* ParameterButton::Parameter() const {
  // There is no default branch: a value outside the enum ends in nullptr, which Level and MaxLevel
  // both accept.
  switch (type) {
    case Type::Pumps:
      return &Manager::Pumps();
    case Type::Advertising:
      return &Manager::Advertising();
    case Type::Prices:
      return &Manager::Prices();
  }
  return nullptr;
}

int ParameterButton::Level() const {
  auto* parameter = Parameter();
  return parameter ? parameter->Value() : 1;
}

// A parameter without a top gets the largest int, so IsMaxLevel stays false for any level below
// that.
int ParameterButton::MaxLevel() const {
  auto* parameter = Parameter();
  return parameter && parameter->Max() ? *parameter->Max() : std::numeric_limits<int>::max();
}

// A stored level above the top (an edited save) counts as the top too: there is nothing left to buy.
bool ParameterButton::IsMaxLevel() const {
  return Level() >= MaxLevel();
}

std::int64_t ParameterButton::Price() const {
  return Manager::GetUpgradePrice(Level());
}

// True at the top level whatever the coins, so Parameters gives such a button no video offer.
// AffordableCount is 0 there, so the two do not always agree.
bool ParameterButton::Affordable() const {
  return IsMaxLevel() || Manager::Coins().Value() >= Price();
}

// Spends a local copy of the coins level by level until a price is not covered. With 30 coins and
// next prices of 10, 15 and 20, it goes 30, 20, 5 and stops with a count of 2.
int ParameterButton::AffordableCount() const {
  std::int64_t coins = Manager::Coins().Value();
  const int top = MaxLevel();
  int count = 0;
  for (int level = Level(); level < top; ++level) {
    const std::int64_t price = Manager::GetUpgradePrice(level);
    if (coins < price) break;
    coins -= price;
    ++count;
  }
  return count;
}

// A missing image reads as 0, which Update takes for a finished flash.
float ParameterButton::Highlight() const {
  auto* flash = highlight.Get();
  return flash ? flash->color.a : 0.0f;
}

void ParameterButton::SetHighlight(float value) {
  if (auto* flash = highlight.Get()) flash->color.a = value;
  ObjectContainer& text = LevelUpText();
  if (auto* label = text.text.Get()) {
    label->color.a = value;
  } else if (auto* image = text.image.Get()) {
    image->color.a = value;
  }
}

// The first call moves the text out of the button and notes its rest position; later calls return
// the same container. The flag is set before the work, so a missing `levelUp` is not looked up
// again.
ObjectContainer& ParameterButton::LevelUpText() {
  if (_levelUpInitialized) return _levelUp;
  _levelUpInitialized = true;
  _levelUp = ObjectContainer(levelUp.Get());
  engine::GameObject* text = levelUp.Get();
  engine::GameObject* parent = GetGameObject().Parent();
  if (text && parent && text->Parent() != parent) {
    // Beside the button rather than inside it, so the wobble does not carry it; it keeps its place.
    auto* rect = _levelUp.rectTransform.Get();
    const glm::vec2 at = rect ? CanvasPosition(*rect) : glm::vec2(0.0f);
    text->SetParent(parent, false);
    if (rect) SetCanvasPosition(*rect, at);
  }
  // Read after the possible change of parent, because Update and Refresh write this value back
  // under the new parent.
  if (auto* rect = _levelUp.rectTransform.Get()) _defLevelUpPos = rect->anchoredPosition;
  return _levelUp;
}

// [SECTION] Creation and frames

void ParameterButton::Awake() {
  CollectGraphics(GetGameObject(), _graphics);
  // The floating "Level up!" celebrates a level just bought, which often leaves the button with
  // nothing affordable: it keeps its own colours instead of greying with the button.
  if (engine::GameObject* text = levelUp.Get())
    std::erase_if(_graphics, [text](const auto& entry) {
      const engine::Graphic* graphic = entry.graphic.Get();
      return graphic && &graphic->GetGameObject() == text;
    });
  InitializeAnimation(WobbleAmplitude, WobbleDuration, WobbleInterval);
  if (auto* button = ButtonWidget()) {
    button->OnClick.Add(this, &ParameterButton::Clicked);
    _boundButton = button;
  }
}

void ParameterButton::OnDestroy() {
  if (auto* button = _boundButton.Get()) button->OnClick.Remove(this, &ParameterButton::Clicked);
  // The static is shared by the buttons, so it is cleared only when it points at this one.
  if (_recentlyClickedUnit.Get() == this) _recentlyClickedUnit = nullptr;
}

void ParameterButton::Update() {
  if (_labelsStale && engine::Display::Visible()) RefreshLabels();
  Shake::Update();
  const float flash = Highlight();
  // The fade below only approaches zero, so anything under 0.01 is snapped to 0 and the text
  // returns to its rest position.
  if (flash < 0.01f) {
    if (flash != 0) SetHighlight(0);
    if (auto* rect = LevelUpText().rectTransform.Get()) rect->anchoredPosition = _defLevelUpPos;
    return;
  }
  const float dt = engine::Time::UnscaledDeltaTime();
  // Each step keeps 1 - dt of the alpha: with dt at 0.1 it goes 1, 0.9, 0.81. The clamp keeps a
  // frame longer than a second from making it negative.
  SetHighlight(flash + (0 - flash) * std::clamp(dt, 0.0f, 1.0f));
  if (auto* rect = LevelUpText().rectTransform.Get()) rect->anchoredPosition.y += LevelUpRiseSpeed * dt;
}

// [SECTION] Refresh and press

void ParameterButton::Refresh(bool levelChanged, bool ads) {
  if (levelChanged) SetHighlight(1);
  _ads = ads;
  const int count = AffordableCount();
  const bool top = IsMaxLevel();
  const bool affordable = Affordable();

  // Exactly one of the three faces is on: `max` at the top, `free` when the video is offered and
  // the coins fall short, `upgrade` otherwise.
  if (auto* face = upgrade.Get()) face->SetActive((!ads || affordable) && !top);
  if (auto* face = free.Get()) face->SetActive(ads && !affordable && !top);
  if (auto* face = max.Get()) face->SetActive(top);

  RefreshLabels();
  if (auto* badge = counter.Get()) badge->SetValue(count, shakeDelay);

  ApplyLook(_graphics, ads || count > 0 || top, disabledMat);

  // A new level may arrive while the last text is still rising, so the rise starts again from the
  // rest position.
  if (levelChanged)
    if (auto* rect = LevelUpText().rectTransform.Get()) rect->anchoredPosition = _defLevelUpPos;

  // An offered video alone does not wobble, since the count is then 0.
  if (count == 0 || top) {
    StopAnimation();
  } else {
    PlayAnimation(shakeDelay);
  }
}

void ParameterButton::RefreshLabels() {
  // Texts nobody will see are not formatted; Update catches up when the display comes back.
  _labelsStale = !engine::Display::Visible();
  if (_labelsStale) return;
  if (auto* label = priceLabel.Get()) label->SetText(Formats::GetCurrency(Price()));
  if (auto* label = levelLabel.Get()) label->SetText("level", Formats::Format(Level(), Formats::N0));
}

void ParameterButton::Clicked() {
  if (IsMaxLevel()) return;
  // Set before the purchase, because the refresh it sets off reads this to decide where the offer
  // goes next.
  _recentlyClickedUnit = this;
  if (Affordable() || !_ads) {
    Upgrade(false);
    return;
  }
  Videos::ShowVideo(Video::Placement::Upgrade, [button = engine::Weak<ParameterButton>(this)](Result result) {
    // The scene may have changed while the video played; the level belongs to the world it was
    // offered in, which is still the current one only when the button still exists.
    if (auto* self = button.Get(); self && result == Result::Success) self->Upgrade(true);
  });
}

void ParameterButton::Upgrade(bool isFree) {
  switch (type) {
    case Type::Pumps:
      Manager::UpgradePumps(isFree);
      break;
    case Type::Advertising:
      Manager::UpgradeAdvertising(isFree);
      break;
    case Type::Prices:
      Manager::UpgradePrices(isFree);
      break;
  }
}

}  // namespace game::ui
