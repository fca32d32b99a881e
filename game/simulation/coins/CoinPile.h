#pragma once
// The heap of physical coins in the station: one coin falls onto it per 20 coins earned, and one
// goes away per 20 coins spent, up to `size` coins. The coins are made once from `model` (a template
// with a rigid body) when the pile is created and reused; each appears or vanishes after its own
// short random delay on game time, and shown coins fall and settle under physics. Display-only:
// while Display::Visible() is false the heap keeps its count but shows no coin (no physics either),
// and drops its coins in again when the display comes back. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/GameObject.h"
#include "engine/Physics.h"
#include "game/ui/toolkit/BaseObject.h"

namespace game::simulation {

class CoinPile : public ui::BaseObject {
 public:
  class Item {
   public:
    explicit Item(engine::GameObject* coin);
    // Places the coin (turned a little at random) and shows it `delay` seconds of game time later.
    void Show(const glm::vec3& position, float delay);
    void Hide(float delay);
    // Steps the coin by one frame of `deltaTime` scaled seconds.
    void Update(float deltaTime);
    // The coin belongs in the heap (it may still be waiting to appear).
    bool Active() const { return _active; }
    engine::GameObject* SceneObject() const { return _sceneObject.Get(); }

   private:
    engine::Weak<engine::GameObject> _sceneObject;
    engine::Weak<engine::Rigidbody> _physicsBody;
    float _time = 0;
    bool _active = false;
  };

  // --- designer data
  std::string model;  // template of one coin
  int size = 0;       // coins in the heap at most

  const std::vector<Item>& Pool() const { return _pool; }
  // Coins that belong in the heap.
  int ActiveCount() const;

 protected:
  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void OnCoinsChange(std::int64_t amount);
  static glm::vec3 DropOffset();

  std::vector<Item> _pool;
  bool _hidden = false;  // its coins were put away while the display was off
  std::int64_t _coins = 0;
  bool _subscribed = false;
};

}  // namespace game::simulation
