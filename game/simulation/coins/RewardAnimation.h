#pragma once
// Interface coins that fly from a button to a target (the coin counter) when a reward is collected.
// `size` coins are made once from `model` and reused: each started coin appears at a random point of
// the source rectangle at double size, shrinks to its own size over 0.2 s, then flies to the target,
// shrinks away on arrival and returns to the pool. Coins start 0.01 s apart by pool position. Runs
// on unscaled time. Main thread only.
#include <string>
#include <vector>

#include "engine/Ui.h"
#include "game/ui/toolkit/BaseObject.h"

namespace game::simulation {

class RewardAnimation : public ui::BaseObject {
 public:
  class Item {
   public:
    explicit Item(engine::GameObject* coin);
    void Show(const engine::RectTransform& source, float delay);
    void Update(const engine::RectTransform* target, double now, float deltaTime);
    bool Animating() const { return _animating; }
    engine::GameObject* SceneObject() const { return _sceneObject.Get(); }

   private:
    engine::Weak<engine::GameObject> _sceneObject;
    engine::Weak<engine::RectTransform> _uiRect;
    double _showTime = 0;
    bool _animating = false;
  };

  // --- designer data
  std::string model;                           // template of one interface coin
  engine::Weak<engine::RectTransform> target;  // where the coins go
  int size = 0;

  // Starts up to `count` idle coins from `source`; answers how many started.
  int Show(const engine::RectTransform* source, int count);

  const std::vector<Item>& Pool() const { return _pool; }
  int AnimatingCount() const;

 protected:
  void Awake() override;
  void Update() override;

 private:
  std::vector<Item> _pool;
};

}  // namespace game::simulation
