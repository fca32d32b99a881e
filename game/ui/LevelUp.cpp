#include "game/ui/LevelUp.h"

#include <algorithm>
#include <utility>

#include "engine/Audio.h"
#include "engine/Debug.h"
#include "engine/Time.h"
#include "game/state/Formats.h"
#include "game/state/Manager.h"
#include "game/ui/Looks.h"
#include "game/ui/Sounds.h"
#include "game/ui/Video.h"
#include "game/ui/toolkit/Modals.h"

namespace game::ui {

using state::Formats;
using state::Manager;

namespace {

// The manager's way to the popup; lives for the whole run and finds the scene's popup on each call.
class LevelUpLink final : public state::ILevelUp {
 public:
  bool Active() const override { return LevelUp::IsActive(); }
  bool AnimInProgress() const override { return LevelUp::IsAnimInProgress(); }
  void Show(const state::LevelData& data, state::Action onHide) override {
    if (LevelUp::Instance()) {
      LevelUp::Show(data, std::move(onHide));
      return;
    }
    // A scene without the popup collects at once, unmultiplied, so the level still rises.
    Manager::SetMultiplier(1);
    if (onHide) onHide();
  }
};

}  // namespace

// [SECTION] Static operations

LevelUp* LevelUp::Instance() {
  return engine::FindInstance(_instance);
}

void LevelUp::Show(const state::LevelData& data, Action onHide) {
  LevelUp* popup = Instance();
  if (!popup) return;
  // Another popup up (an offer, a screen the player opened) keeps the level-up waiting; the game
  // manager counts it as scheduled meanwhile, and forgets it if the scene goes first.
  Modals::Open(*popup, [popup = engine::Weak<LevelUp>(popup), data, onHide = std::move(onHide)]() mutable {
    if (LevelUp* self = popup.Get()) self->Open(data, std::move(onHide));
  });
}

void LevelUp::Hide() {
  if (LevelUp* popup = Instance()) popup->Collect();
}

bool LevelUp::IsActive() {
  LevelUp* popup = Instance();
  return popup && popup->Active();
}

bool LevelUp::IsAnimInProgress() {
  LevelUp* popup = Instance();
  return popup && popup->AnimInProgress();
}

state::ILevelUp& LevelUp::Link() {
  static LevelUpLink link;
  return link;
}

// [SECTION] Set-up

void LevelUp::Awake() {
  SlicedPanel::Awake();
  _positions.clear();
  _intervals.clear();
  _multipliers.clear();
  auto* row = points.Get();
  const int n = row ? row->GetGameObject().ChildCount() : 0;
  if (n < 3) {
    engine::Debug::LogWarning("Level-up popup '" + GetGameObject().Name() + "' has " + std::to_string(n) +
                              " pointer stops; it needs at least 3");
  }
  const int h = n / 2;
  const float pointerHeight = pointer ? pointer->anchoredPosition.y : 0.0f;
  for (int i = 0; i < n; ++i) {
    auto* stop = row->GetGameObject().GetChild(i)->GetComponent<engine::RectTransform>();
    _positions.emplace_back(stop ? stop->anchoredPosition.x : 0.0f, pointerHeight);
    // The pointer rests 0.2 s at the ends and 0.1 s in the middle, so it moves fastest there.
    const int right = n - h - 1;
    const float a =
        i < h ? static_cast<float>(i) / static_cast<float>(h)
              : 1.0f - (right > 0
                            ? std::clamp(static_cast<float>(i - h) / static_cast<float>(right), 0.0f, 1.0f)
                            : 0.0f);
    _intervals.push_back(0.2f + (0.1f - 0.2f) * a);
    _multipliers.push_back(std::clamp(i <= h ? i + 3 : h + 6 - i, MinMultiplier, MaxMultiplier));
  }
  _worldObject = ObjectContainer(worldImage.Get());
  if (auto* rect = _worldObject.rectTransform.Get()) _defaultPosition = rect->anchoredPosition;
  BindButtons();
}

void LevelUp::BindButtons() {
  if (_normalClick || _multipliedClick) return;
  if (auto* rect = normalButton.Get())
    if ((_normalClick = rect->GetComponent<engine::Button>()))
      _normalClick->OnClick.Add(this, &LevelUp::Collect);
  if (auto* rect = multipliedButton.Get())
    if ((_multipliedClick = rect->GetComponent<engine::Button>()))
      _multipliedClick->OnClick.Add(this, &LevelUp::SetMultiplier);
}

void LevelUp::OnDestroy() {
  if (auto* button = _normalClick.Get()) button->OnClick.Remove(this, &LevelUp::Collect);
  if (auto* button = _multipliedClick.Get()) button->OnClick.Remove(this, &LevelUp::SetMultiplier);
}

// [SECTION] Showing

void LevelUp::Open(const state::LevelData& data, Action onHide) {
  const std::string reward = Formats::GetCurrency(data.reward);
  for (auto& label : rewardLabels)
    if (auto* text = label.Get()) text->SetText(reward);
  if (auto* label = levelLabel.Get()) label->SetText("level", Formats::Format(data.value + 1, Formats::N0));
  if (auto* label = vehiclesLabel.Get()) label->SetText(Formats::Format(data.vehicles, Formats::N0));
  if (auto* label = coinsLabel.Get()) label->SetText(Formats::GetCurrency(data.coins));
  _onHide = std::move(onHide);

  const state::WorldData& world = Manager::CurrentWorld();
  ApplyWorldFace(_worldObject, world.icon, "round");
  if (auto* rect = _worldObject.rectTransform.Get())
    rect->anchoredPosition = _defaultPosition + world.levelUpOffset;

  _tick = -1;
  _index = 0;
  _delta = 1;
  _multiplier = 1;
  _videoWatched = false;
  _collecting = false;
  if (auto* arrow = pointer.Get(); arrow && !_positions.empty()) arrow->anchoredPosition = _positions[0];
  SetActive(true);
  // After the panel is up: a routine needs an active object.
  PlayConfetti(ConfettiDelay);
  engine::Audio::PlayEffect(Sounds::LevelUp);
}

void LevelUp::Update() {
  if (_multiplier > 1 || _positions.size() < 2) return;
  const double now = engine::Time::UnscaledTimeAsDouble();
  // A little slack, so a rest of exactly n frames is not a frame late through rounding.
  if (_tick >= 0 && now - _tick + 1e-6 < _intervals[static_cast<std::size_t>(_index)]) return;
  _tick = now;
  const int n = static_cast<int>(_positions.size());
  if (_index + _delta < 0 || _index + _delta >= n) _delta = -_delta;
  _index += _delta;
  if (auto* arrow = pointer.Get()) arrow->anchoredPosition = _positions[static_cast<std::size_t>(_index)];
}

// [SECTION] Collecting

void LevelUp::SetMultiplier() {
  if (_collecting) return;
  StopConfetti();
  _multiplier = _multipliers.empty() ? MinMultiplier : _multipliers[static_cast<std::size_t>(_index)];
  _videoWatched = false;
  Videos::ShowVideo(Video::Placement::Default, [popup = engine::Weak<LevelUp>(this)](Result result) {
    LevelUp* self = popup.Get();
    if (!self || self->_collecting) return;
    if (result == Result::Success) {
      self->_multiplier = self->_multipliers.empty()
                              ? MinMultiplier
                              : self->_multipliers[static_cast<std::size_t>(self->_index)];
      self->_videoWatched = true;
      self->Collect();
    } else {
      self->_multiplier = 1;
    }
  });
}

void LevelUp::Collect() {
  // One collection per opening: a second press would start a second close, whose empty completion
  // action would replace the caller's onHide during the fade, and the level would never be paid.
  if (_collecting) return;
  _collecting = true;
  StopConfetti();
  // The stopped pointer shows the multiplier on offer; only a watched video pays it. Collecting with
  // the normal button while the video is still pending pays the plain reward.
  if (!_videoWatched) _multiplier = 1;
  if (auto* coins = coinsAnimation.Get()) {
    if (_multiplier < 2) {
      coins->Show(normalButton.Get(), 5);
    } else {
      coins->Show(multipliedButton.Get(), 10);
    }
  }
  Manager::SetMultiplier(_multiplier);
  if (!StartRoutine(DelayedClose())) {
    // Not in the scene's active tree (closed already): close at once so the caller still continues.
    SetActive(false, true, std::exchange(_onHide, nullptr));
  }
}

engine::Routine LevelUp::DelayedClose() {
  co_await engine::Seconds(CloseDelay);
  SetActive(false, false, std::exchange(_onHide, nullptr));
}

// [SECTION] Confetti

void LevelUp::PlayConfetti(float delay) {
  if (auto* loop = confetti.Get()) loop->Play(delay);
}

void LevelUp::StopConfetti() {
  if (auto* loop = confetti.Get()) loop->Stop();
}

}  // namespace game::ui
