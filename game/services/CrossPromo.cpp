#include "game/services/CrossPromo.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "engine/Numbers.h"
#include "engine/Prefab.h"
#include "framework/core/Core.h"
#include "framework/crosspromo/CrossPromoService.h"
#include "framework/crosspromo/EmbeddedSquare.h"
#include "game/services/Services.h"
#include "game/ui/toolkit/PrefabFields.h"

namespace game::services {

namespace cp = framework::crosspromo;
using framework::core::Core;

namespace {

class CrossPromoLink final : public state::ICrossPromo {
 public:
  void Show() override { CrossPromo::Show(); }
};

}  // namespace

state::ICrossPromo& CrossPromo::Link() {
  static CrossPromoLink link;
  return link;
}

CrossPromo* CrossPromo::Instance() {
  return engine::FindInstance(_instance);
}

cp::CrossPromoService* CrossPromo::Service() {
  return Core::IsInitialized() ? Core::GetService<cp::CrossPromoService>() : nullptr;
}

// [SECTION] Lifetime

void CrossPromo::Awake() {
  _instance = this;
  const glm::ivec2 size = glm::max(textureSize, glm::ivec2(1));
  texture = std::make_shared<engine::RenderTexture>(size.x, size.y);
  if (auto* image = picture.Get()) image->texture = texture;
  if (auto* button = clickArea.Get()) _click = button->OnClick.Add([this] { Clicked(); });
  if (Core::IsInitialized()) {
    ReadInitialized();
  } else {
    _coreInitialized = Core::InitializationSucceeded.Add([this] {
      Core::InitializationSucceeded.Remove(_coreInitialized);
      _coreInitialized = 0;
      ReadInitialized();
    });
  }
  // Nothing is shown until an advert is; the object is the advert's host from then on.
  if (!_activating) SceneObject().SetActive(false);
}

void CrossPromo::ReadInitialized() {
  auto* service = Service();
  _initialized = service && service->IsCrossPromoInitialized();
}

void CrossPromo::OnDestroy() {
  _destroying = true;
  if (_coreInitialized) Core::InitializationSucceeded.Remove(_coreInitialized);
  _coreInitialized = 0;
  if (auto* button = clickArea.Get(); button && _click) button->OnClick.Remove(_click);
  // The square's player lives on this object: end the advert with it, so it reports nothing more.
  if (auto ad = std::move(_currentAd)) ad->Hide();
}

// [SECTION] Showing

bool CrossPromo::Enabled() {
  if (Services::ConfigReady()) return !Services::ReviewMode() && Services::CrossPromoEnabled();
  // Once the parameters are in, ask again (one registration at a time).
  if (auto* run = Services::State()) {
    if (run->crossPromoConfigWait) Services::OnConfigLoad.Remove(run->crossPromoConfigWait);
    run->crossPromoConfigWait = Services::OnConfigLoad.Add([] { Show(); });
  }
  return false;
}

void CrossPromo::Show() {
  if (auto* run = Services::State()) run->crossPromoWanted = true;
  if (CrossPromo* self = Instance()) self->ShowOnInstance();
}

void CrossPromo::ShowOnInstance() {
  if (_destroying) return;
  if (!_initialized) {
    // The framework may have come up since the placement was made; this call still shows nothing.
    if (Core::IsInitialized()) ReadInitialized();
    return;
  }
  if (_currentAd || !Enabled()) return;
  auto* service = Service();
  if (!service) return;
  _activating = true;
  SceneObject().SetActive(true);
  _activating = false;
  if (service->IsAdAvailable(cp::AdUnit::EmbeddedSquare)) {
    ShowAd();
  } else {
    StartWaiting();
  }
}

void CrossPromo::StartWaiting() {
  if (_waitForAd || !SceneObject().ActiveInHierarchy()) return;
  _waitForAd = StartRoutine(WaitForAd());
}

engine::Routine CrossPromo::WaitForAd() {
  while (true) {
    co_await engine::SecondsRealtime(AdPollInterval);
    auto* service = Service();
    if (service && service->IsAdAvailable(cp::AdUnit::EmbeddedSquare)) break;
  }
  _waitForAd = {};
  Show();
}

void CrossPromo::ShowAd() {
  auto* service = Service();
  auto ad = service
                ? std::dynamic_pointer_cast<cp::EmbeddedSquare>(service->GetAd(cp::AdUnit::EmbeddedSquare))
                : nullptr;
  if (!ad) {
    // Available a moment ago, gone now: keep the frame closed and ask again later.
    StartWaiting();
    return;
  }
  _currentAd = ad;
  // The frame opens with the first picture the advert plays, never around an empty texture.
  ad->Shown.Add([this] {
    if (auto* frame = panel.Get(); frame && !_destroying) frame->SetActive(true);
  });
  ad->Show(texture, &SceneObject(), [this](cp::EmbeddedSquare&) { OnAdHidden(); });
}

// [SECTION] Hiding

void CrossPromo::OnAdHidden() {
  if (auto* run = Services::State(); run && run->crossPromoConfigWait)
    Services::OnConfigLoad.Remove(std::exchange(run->crossPromoConfigWait, 0));
  _currentAd = nullptr;
  if (_destroying) return;
  // The wait clears its own handle before it shows, so this never stops the routine that called us.
  if (_waitForAd) StopRoutine(std::exchange(_waitForAd, {}));
  engine::GameObject* object = &SceneObject();
  auto* frame = panel.Get();
  if (frame && object->ActiveInHierarchy()) {
    frame->SetActive(false, false, [object] { object->SetActive(false); });
  } else {
    if (frame) frame->SetActive(false, true);
    object->SetActive(false);
  }
}

void CrossPromo::Hide() {
  auto* run = Services::State();
  if (!run || !run->crossPromoWanted) return;
  run->crossPromoWanted = false;
  CrossPromo* self = Instance();
  if (!self) return;
  // Ending the advert stops its player and calls the hide handler; without one, hide at once.
  if (auto ad = self->_currentAd) {
    ad->Hide();
  } else {
    self->OnAdHidden();
  }
}

void CrossPromo::SetActive(bool active) {
  if (active) {
    Show();
  } else {
    Hide();
  }
}

void CrossPromo::Clicked() {
  if (auto ad = _currentAd) ad->Click();
}

// [SECTION] Scene data

void CrossPromo::RegisterComponent() {
  // "panel": the frame (a Panel), "picture": a RawImage that shows the texture, "clickArea": a Button;
  // "textureSize": [width, height] of the texture.
  engine::Prefabs::RegisterComponent(
      "CrossPromo", [](engine::GameObject& go, const nlohmann::json& j, engine::PrefabContext& ctx) {
        auto* placement = go.AddComponent<CrossPromo>();
        ui::prefab::Link(ctx, j, "panel", placement->panel);
        ui::prefab::Link(ctx, j, "picture", placement->picture);
        ui::prefab::Link(ctx, j, "clickArea", placement->clickArea);
        if (auto it = j.find("textureSize"); it != j.end()) {
          if (!it->is_array() || it->size() != 2 || !(*it)[0].is_number_integer() ||
              !(*it)[1].is_number_integer() || (*it)[0].get<int>() < 1 || (*it)[1].get<int>() < 1 ||
              (*it)[0].get<int>() > 2048 || (*it)[1].get<int>() > 2048) {
            ctx.Fail("\"textureSize\" must be [width, height], whole numbers from 1 to 2048");
            return;
          }
          placement->textureSize = {(*it)[0].get<int>(), (*it)[1].get<int>()};
        }
      });
}

}  // namespace game::services
