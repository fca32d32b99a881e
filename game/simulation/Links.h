#pragma once
// What the station simulation needs from parts that live above it (the coin flight, the reward
// particles, the game camera). Each is a small interface; the composition root hands implementations
// over with SetLinks. A link left empty means that part is not there, and the effect is skipped: a
// vehicle still refuels and pays without coins flying, a spawner still sends its first vehicle
// without the camera following it. Links are process-lived objects; implementations that stand for
// scene objects look those up themselves and do nothing when the scene has none.
// Main thread only.
#include <functional>
#include <glm/glm.hpp>

#include "engine/GameObject.h"

namespace game::simulation {

// The coins that fly from a paying vehicle to the coin counter.
class ICoinPool {
 public:
  virtual ~ICoinPool() = default;
  virtual void Show(const glm::vec3& position, int count) = 0;
};

// The reward particle that flies from a vehicle served for the first time to the vehicles button.
class IParticlesPool {
 public:
  virtual ~IParticlesPool() = default;
  // onComplete runs once, when the particle has arrived or could not start.
  virtual void Show(const glm::vec3& position, std::function<void()> onComplete) = 0;
};

// The game camera's follow mode.
class ICameraControl {
 public:
  virtual ~ICameraControl() = default;
  virtual void StartFollowing(engine::GameObject& target) = 0;
  virtual void StopFollowing() = 0;
};

struct Links {
  ICoinPool* coinPool = nullptr;
  IParticlesPool* particlesPool = nullptr;
  ICameraControl* camera = nullptr;
};

void SetLinks(const Links& links);
const Links& GetLinks();

}  // namespace game::simulation
