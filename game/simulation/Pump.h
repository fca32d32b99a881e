#pragma once
// One pump island of the station, the visible face of the Pumps parameter (1 to 30 per world). The
// pump is built once Pumps reaches its id: it rises from 6 units below ground with a dust burst, and
// its lanes become active. Each further level adds one of its parts until all are there; after that
// levels repaint its parts in rarer colours (popping the part with an energy burst) and raise its
// throughput, which shortens the refuelling of every vehicle it serves.
//
// This object stays active whatever the pump's state, so it can hear the Pumps changes and run the
// delayed refresh; what appears and disappears is `body` (the island with its parts) and the lanes.
// A new pump at a Pumps value ending in 1 waits 0.5 s of game time, which gives the camera time to
// move to its next viewpoint first.
//
// Each pump repaints only its own copies of the rarity material. No allocation per frame.
// Main thread only.
#include <glm/glm.hpp>
#include <memory>
#include <string>
#include <vector>

#include "engine/GameObject.h"
#include "engine/Rendering.h"
#include "game/state/Data.h"
#include "game/state/Pumps.h"

namespace game::simulation {

class Pump : public engine::Component {
 public:
  static constexpr float HiddenHeight = -6.0f;
  static constexpr float RiseSeconds = 0.75f;
  static constexpr float DelayedRefreshSeconds = 0.5f;
  // Pump levels over which the throughput grows from 0 to 1.
  static constexpr float ThroughputLevels = 9.0f;

  // Editor data.
  std::vector<engine::GameObject*> vehicleSpawners;  // the lanes; active exactly when the pump is built
  std::vector<engine::GameObject*> units;            // the parts, in the order they are added
  engine::GameObject* body = nullptr;                // what is shown once built; the parts live under it
  std::string dustExplosionModel;                    // template with a particle system: the burst when built
  std::string energyExplosionModel;  // template with a particle system: the burst on an upgraded part
  std::shared_ptr<engine::SceneMaterial> rarityMaterial;
  state::PumpsConfig* config = nullptr;  // rarities and pop curve; the application's record when null
  float energyExplosionDelta = 1;
  int id = 1;

  // 0 when just built, 1 nine levels later.
  float Throughput() const;
  bool Built() const;
  // Brings the pump up to date with the Pumps value.
  void Refresh();

 protected:
  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  struct Part {
    engine::GameObject* sceneObject = nullptr;
    std::vector<std::shared_ptr<engine::SceneMaterial>> rarityMaterials;  // this pump's copies
    engine::ParticleSystem* energyExplosion = nullptr;
    float tick = -1;  // game time the pop began; -1 when idle
  };

  void OnPumpsChanged(int value);
  void SetBuilt(bool built);
  state::PumpsConfig& Config() const;
  int RarityStep() const;
  int ColorIndex(int part) const;

  std::vector<Part> _units;
  engine::ParticleSystem* _dustExplosion = nullptr;
  glm::vec3 _visiblePos{0.0f}, _hiddenPos{0.0f};
  float _tick = -1;         // game time the rise began; -1 when not rising
  float _refreshTick = -1;  // game time of the delayed refresh; -1 when none is due
  int _value = 0;
  state::Property<int>* _subscribed = nullptr;  // the holder listened to, for the unsubscribe
};

}  // namespace game::simulation
