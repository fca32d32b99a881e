#include "game/simulation/coins/Coins.h"

#include <algorithm>
#include <cmath>

#include "engine/Display.h"
#include "engine/Time.h"
#include "game/state/Formats.h"
#include "game/state/Manager.h"

namespace game::simulation {

using state::Manager;

void Coins::Awake() {
  _label = GetGameObject().GetComponentInChildren<engine::Text>(true);
  SetValue(Manager::Coins().Value());
  _targetValue = _value;
  Manager::Coins().OnValueChange.Add(this, &Coins::OnCoinsChange);
  _subscribed = true;
}

void Coins::OnDestroy() {
  if (_subscribed) Manager::Coins().OnValueChange.Remove(this, &Coins::OnCoinsChange);
  _subscribed = false;
}

void Coins::SetValue(std::int64_t amount) {
  if (amount == _value) return;
  _value = amount;
  ShowValue();
}

void Coins::ShowValue() {
  // Text nobody will see is not formatted; it is brought up to date when the display comes back.
  _shownCount = engine::Display::ShownCount();
  _labelStale = !engine::Display::Visible();
  if (_labelStale) return;
  // Most amounts read the same as the last one ("16.3M"): format only when the text changes.
  const std::int64_t key = state::Formats::CurrencyKey(_value);
  if (key == _labelKey && _labelKeyValid) return;
  _labelKey = key;
  _labelKeyValid = true;
  if (auto* label = _label.Get()) label->SetText(state::Formats::GetCurrency(_value));
}

void Coins::OnCoinsChange(std::int64_t amount) {
  _targetValue = amount;
  // In double: the distance between two 64-bit amounts may not fit in one.
  _tolerance = std::abs(static_cast<double>(amount) - static_cast<double>(_value)) * 0.1;
}

void Coins::Update() {
  auto& object = GetGameObject();
  if (!engine::Display::Visible()) {
    // Nobody sees the count roll: it stands at the amount, ready to show.
    if (_value != _targetValue) {
      _value = _targetValue;
      _labelStale = true;
    }
    return;
  }
  if (_labelStale || _shownCount != engine::Display::ShownCount()) {
    object.SetLocalScale(glm::vec3(1.0f));
    ShowValue();
  }
  const double distance = std::abs(static_cast<double>(_value) - static_cast<double>(_targetValue));
  if (distance > _tolerance) {
    const float t = engine::Time::UnscaledTime();
    object.SetLocalScale(glm::vec3(1.0f + 0.05f * std::sin(30.0f * t)));
    const double fraction = std::clamp(5.0 * engine::Time::UnscaledDeltaTime(), 0.0, 1.0);
    const double next = static_cast<double>(_value) +
                        (static_cast<double>(_targetValue) - static_cast<double>(_value)) * fraction;
    // Rounded towards the target, so every frame with time in it gains at least a whole coin.
    const double whole = _targetValue > _value ? std::ceil(next) : std::floor(next);
    const auto stepped = static_cast<std::int64_t>(whole);
    SetValue(_targetValue > _value ? std::min(stepped, _targetValue) : std::max(stepped, _targetValue));
  } else {
    object.SetLocalScale(glm::vec3(1.0f));
    SetValue(_targetValue);
  }
}

}  // namespace game::simulation
