#include "game/simulation/Pump.h"

#include <algorithm>

#include "engine/Display.h"
#include "engine/Prefab.h"
#include "engine/Random.h"
#include "engine/Time.h"
#include "game/state/Manager.h"

namespace game::simulation {
namespace {

// A burst made from a template at a world point, beside the pump rather than under it, so that the
// pump's rise does not carry it away.
engine::ParticleSystem* MakeBurst(const std::string& model, engine::GameObject* parent,
                                  const glm::vec3& position) {
  if (model.empty()) return nullptr;
  engine::GameObject* burst = engine::Prefabs::InstantiateTemplate(model, parent);
  if (!burst) return nullptr;
  burst->SetPosition(position);
  return burst->GetComponentInChildren<engine::ParticleSystem>(true);
}

int Pumps() {
  return state::Manager::Pumps().Value();
}

}  // namespace

state::PumpsConfig& Pump::Config() const {
  return config ? *config : state::PumpsConfig::Instance();
}

float Pump::Throughput() const {
  return std::clamp(static_cast<float>(Pumps() - id) / ThroughputLevels, 0.0f, 1.0f);
}

bool Pump::Built() const {
  return Pumps() >= id;
}

int Pump::RarityStep() const {
  const int parts = static_cast<int>(_units.size());
  return std::clamp(Pumps() - id, 0, Config().RaritiesCount() * parts);
}

int Pump::ColorIndex(int part) const {
  // With two parts the upgrades alternate: the even part climbs on even steps, the odd one on odd
  // steps. Integer division truncates towards zero, so (0 - 1) / 2 is 0.
  const int a = RarityStep();
  const int c = part % 2 == 0 ? a / 2 : (a - 1) / 2;
  return std::clamp(c, 0, Config().RaritiesCount() - 1);
}

// [SECTION] Creation

void Pump::Awake() {
  engine::GameObject& go = GetGameObject();
  _units.assign(units.size(), Part{});
  std::vector<engine::MeshRenderer*> renderers;
  for (std::size_t i = 0; i < units.size(); ++i) {
    Part& part = _units[i];
    part.sceneObject = units[i];
    if (!part.sceneObject) continue;
    // Each renderer's first slot holding the shared rarity material takes this pump's own copy.
    renderers.clear();
    part.sceneObject->GetComponentsInChildren(renderers, true);
    for (engine::MeshRenderer* r : renderers) {
      for (auto& slot : r->materials) {
        if (!rarityMaterial || slot != rarityMaterial) continue;
        slot = std::make_shared<engine::SceneMaterial>(*rarityMaterial);
        part.rarityMaterials.push_back(slot);
        break;
      }
    }
  }

  _visiblePos = go.Position();
  _hiddenPos = {_visiblePos.x, HiddenHeight, _visiblePos.z};
  _dustExplosion = MakeBurst(dustExplosionModel, go.Parent(), _visiblePos);
  for (Part& part : _units)
    if (part.sceneObject)
      part.energyExplosion = MakeBurst(energyExplosionModel, go.Parent(),
                                       part.sceneObject->Position() + glm::vec3(0, energyExplosionDelta, 0));
}

void Pump::Start() {
  // The scene opens with the pump as the saved progress left it: no rise, pop or burst.
  const int value = Pumps();
  _value = value;
  const int shown = std::clamp(value - id, 0, static_cast<int>(_units.size()));
  for (std::size_t i = 0; i < _units.size(); ++i)
    if (_units[i].sceneObject) _units[i].sceneObject->SetActive(static_cast<int>(i) <= shown);
  Refresh();
  _subscribed = &state::Manager::Pumps();
  _subscribed->OnValueChange.Add(this, &Pump::OnPumpsChanged);
}

void Pump::OnDestroy() {
  if (_subscribed) _subscribed->OnValueChange.Remove(this, &Pump::OnPumpsChanged);
  _subscribed = nullptr;
}

void Pump::OnPumpsChanged(int value) {
  // A value ending in 1 moves the camera to its next viewpoint; the new pump waits for it.
  if (value % 10 == 1) {
    _refreshTick = engine::Time::time() + DelayedRefreshSeconds;
  } else {
    Refresh();
  }
}

// [SECTION] Refresh

void Pump::SetBuilt(bool built) {
  if (body) {
    if (built && !body->ActiveSelf()) {
      GetGameObject().SetPosition(_hiddenPos);
      if (_dustExplosion) _dustExplosion->Play();
      _tick = engine::Time::time();
    }
    body->SetActive(built);
  }
  for (engine::GameObject* lane : vehicleSpawners)
    if (lane) lane->SetActive(built);
}

void Pump::Refresh() {
  const int value = Pumps();
  const float now = engine::Time::time();
  SetBuilt(value >= id);

  const int parts = static_cast<int>(_units.size());
  const int present = std::clamp(value - id, 0, parts);
  for (int i = 0; i <= present && i < parts; ++i) {
    Part& part = _units[static_cast<std::size_t>(i)];
    if (!part.sceneObject || part.sceneObject->ActiveSelf()) continue;
    part.sceneObject->SetActive(true);
    part.sceneObject->SetLocalScale(glm::vec3(0.0f));
    part.tick = now;
  }

  const auto& rarities = Config().rarities;
  if (!rarities.empty()) {
    for (int i = 0; i < parts; ++i) {
      const glm::vec4& color = rarities[static_cast<std::size_t>(ColorIndex(i))];
      for (auto& material : _units[static_cast<std::size_t>(i)].rarityMaterials)
        material->color = color;
    }
  }

  if (value == _value) return;
  if (parts > 0 && value < id + Config().RaritiesCount() * parts) {
    Part& part = _units[static_cast<std::size_t>(RarityStep() % parts)];
    if (part.sceneObject && part.sceneObject->ActiveInHierarchy()) {
      part.tick = now;
      if (part.energyExplosion) part.energyExplosion->Play();
    }
  }
  _value = value;
}

// [SECTION] Every frame

void Pump::Update() {
  const float now = engine::Time::time();
  const float dt = engine::Time::DeltaTime();
  if (_refreshTick >= 0 && now >= _refreshTick) {
    _refreshTick = -1;
    Refresh();
  }

  // Rising from below ground with a jitter that fades out.
  if (_tick >= 0) {
    engine::GameObject& go = GetGameObject();
    const float u = std::clamp((now - _tick) / RiseSeconds, 0.0f, 1.0f);
    if (u < 1) {
      const float amplitude = (1 - u) * 0.1f;
      const glm::vec3 shake(engine::DisplayRandom::Range(-amplitude, amplitude), 0.0f,
                            engine::DisplayRandom::Range(-amplitude, amplitude));
      const glm::vec3 from = go.Position() + shake;
      go.SetPosition(glm::mix(from, _visiblePos + shake, std::clamp(dt * 10.0f, 0.0f, 1.0f)));
    } else {
      go.SetPosition(_visiblePos);
      _tick = -1;
    }
  }

  for (Part& part : _units) {
    if (part.tick < 0 || !part.sceneObject) continue;
    const float s = std::clamp(now - part.tick, 0.0f, 1.0f);
    if (s < 1) {
      part.sceneObject->SetLocalScale(glm::vec3(Config().popCurve.Evaluate(s)));
    } else {
      part.sceneObject->SetLocalScale(glm::vec3(1.0f));
      part.tick = -1;
    }
  }
}

}  // namespace game::simulation
