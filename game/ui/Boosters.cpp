#include "game/ui/Boosters.h"

#include <cmath>
#include <utility>

#include "game/state/Formats.h"
#include "game/state/Manager.h"
#include "game/ui/RunStats.h"
#include "game/ui/toolkit/Modals.h"

namespace game::ui {

using state::BoosterType;
using state::Manager;

namespace {

// Lets its holder read the buttons' shared flag through an interface, without needing a live
// button.
class BoosterButtonsLink final : public state::IBoosterButtons {
 public:
  bool VideoInvoked() const override { return BoosterButton::VideoInvoked(); }
};

void Activate(BoosterType type) {
  BoosterOf(type).Activate();
  Count(&RunStats::boostersActivated);
}

}  // namespace

state::Booster& BoosterOf(BoosterType type) {
  return type == BoosterType::Coins ? Manager::CoinsBooster() : Manager::TimeBooster();
}

Video::Placement PlacementOf(BoosterType type) {
  return type == BoosterType::Coins ? Video::Placement::CoinsBooster : Video::Placement::TimeBooster;
}

// [SECTION] Button

state::IBoosterButtons& BoosterButton::Link() {
  static BoosterButtonsLink link;
  return link;
}

void BoosterButton::Awake() {
  if ((_button = GetComponent<engine::Button>())) _button->OnClick.Add(this, &BoosterButton::Clicked);
}

void BoosterButton::OnDestroy() {
  if (auto* button = _button.Get()) button->OnClick.Remove(this, &BoosterButton::Clicked);
}

void BoosterButton::SetTimeLeft(int seconds) {
  if (seconds == _timeLeft) return;
  if (auto* label = timeLabel.Get())
    label->SetText(seconds <= 0 ? std::string(EmptyString) : state::Formats::GetTime(seconds));
  // The caption takes the countdown's place while there is none.
  if (auto* shown = caption.Get(); shown && shown->ActiveSelf() != (seconds <= 0))
    shown->SetActive(seconds <= 0);
  _timeLeft = seconds;
}

void BoosterButton::Clicked() {
  if (Booster().TimeLeft() > 0) return;  // it is running
  videoInvoked.Get() = true;
  Videos::ShowVideo(PlacementOf(type),
                    [button = engine::Weak<BoosterButton>(this), kind = type](Result result) {
                      if (BoosterButton* self = button.Get()) {
                        self->VideoCallback(result);
                      } else if (result == Result::Success) {
                        // The button went with its scene while the video played: the player still gets the
                        // booster.
                        Activate(kind);
                        videoInvoked.Get() = false;
                      }
                    });
}

void BoosterButton::VideoCallback(Result result) {
  // A failed or cancelled video keeps offers suppressed until a booster video succeeds.
  if (result != Result::Success) return;
  Activate(type);
  videoInvoked.Get() = false;
  if (auto* pop = indicator.Get()) {
    pop->StopAnimation();
    pop->GetGameObject().SetActive(false);
  }
}

void BoosterButton::Update() {
  const float left = Booster().TimeLeft();
  Pop* pop = indicator.Get();
  // Three states meet here. A running booster hides the marker and shows its time, rounded up so
  // that 4.2 s reads as 5. An idle one whose marker is not playing gets a new pop, and while that
  // plays this branch clears the label with 0. Without a marker only the label is cleared.
  if (left > 0 || (pop && pop->IsPlaying())) {
    if (left > 0 && pop && pop->GetGameObject().ActiveSelf()) pop->GetGameObject().SetActive(false);
    SetTimeLeft(static_cast<int>(std::ceil(left)));
  } else if (pop) {
    pop->GetGameObject().SetActive(true);
    pop->PlayAnimation(indicatorDelay);
  } else {
    SetTimeLeft(0);
  }
}

// [SECTION] Popup

void BoosterPopup::Awake() {
  SlicedPanel::Awake();
  Manager::OnBoosterPopup.Add(this, &BoosterPopup::Show);
  if (_bound) return;
  _bound = true;
  if (auto* button = acceptButton.Get()) button->OnClick.Add(this, &BoosterPopup::Accept);
  if (auto* button = closeButton.Get()) button->OnClick.Add(this, &BoosterPopup::Hide);
}

void BoosterPopup::OnDestroy() {
  Manager::OnBoosterPopup.Remove(this, &BoosterPopup::Show);
  if (auto* button = acceptButton.Get()) button->OnClick.Remove(this, &BoosterPopup::Accept);
  if (auto* button = closeButton.Get()) button->OnClick.Remove(this, &BoosterPopup::Hide);
  // The scene goes with the offer open: the scheduler still hears that it closed.
  if (Action action = std::exchange(_onHide, nullptr)) action();
}

void BoosterPopup::Show(BoosterType offered, state::Action onHide) {
  if (offered != type) return;  // the other popup answers
  // Held while the offer waits for another popup to close; the scene going first still runs it.
  _onHide = std::move(onHide);
  // Modals drops the opening once this panel is gone, so the plain pointer is safe (and small
  // enough for the action to hold without the heap).
  Modals::Open(*this, [popup = this] { popup->SetActive(true); });
}

void BoosterPopup::Accept() {
  Videos::ShowVideo(PlacementOf(type), [popup = engine::Weak<BoosterPopup>(this)](Result result) {
    if (BoosterPopup* self = popup.Get()) self->VideoCallback(result);
  });
}

void BoosterPopup::VideoCallback(Result result) {
  // A failed or cancelled video leaves the offer open: the player may try again or close it.
  if (result != Result::Success) return;
  Activate(type);
  // Moves the action out of the member, so that neither a later Hide nor OnDestroy can run it
  // again.
  SetActive(false, false, std::exchange(_onHide, nullptr));
}

void BoosterPopup::Hide() {
  SetActive(false, false, std::exchange(_onHide, nullptr));
}

}  // namespace game::ui
