#pragma once
// The rocking figure on the porch: the chair rocks with game time, and every 5 s its pipe glows with
// a flicker for 1.5 s, then puffs smoke for 1 s. Main thread only.
#include <memory>
#include <optional>

#include "engine/GameObject.h"
#include "engine/Rendering.h"

namespace game::simulation {

class Chair : public engine::Component {
 public:
  static constexpr float CycleSeconds = 5.0f;
  static constexpr float FireSeconds = 1.5f;
  static constexpr float SmokeRate = 30.0f;

  // Editor data.
  std::shared_ptr<engine::SceneMaterial> pipeFire;  // its alpha glows
  engine::ParticleSystem* smoke = nullptr;

  // Smoke particles per second.
  float Emission();
  void SetEmission(float rate);

 protected:
  void Awake() override;
  void Update() override;
  // Rocking, smoke and fire only change the look.
  bool DisplayOnly() const override { return true; }

 private:
  float _tick = 0;
  float _fireAlpha = 0.2f;
  std::optional<float> _emission;
  bool _fire = false;
};

}  // namespace game::simulation
