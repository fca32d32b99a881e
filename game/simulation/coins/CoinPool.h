#pragma once
// The coins that fly from a paying vehicle up to the coin counter. `size` coins are made once from
// `model` (each with its own copy of its materials, so each can fade alone) and reused. A started
// coin waits a random moment, pops up over a third of a second, flies to the world point under the
// coin icon, fades there and returns to the pool. Flights run on real time, so the game speed does
// not hurry them. Display-only: while Display::Visible() is false no coin starts and none flies.
// One pool per scene, reached through Instance(). Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "engine/GameObject.h"
#include "engine/Rendering.h"
#include "engine/Ui.h"
#include "game/state/Curve.h"
#include "game/ui/toolkit/BaseObject.h"

namespace game::simulation {

class CoinPool : public ui::BaseObject {
 public:
  // How far in front of the game camera the coins gather under the icon.
  static constexpr float TargetDistance = 7.0f;

  class Item {
   public:
    explicit Item(engine::GameObject* coin);
    void Show(const glm::vec3& position);
    void Update(const CoinPool& pool, float deltaTime);
    // Back to the pool at once.
    void Stop();
    // In flight (it may still be waiting to appear).
    bool Active() const { return _active; }
    engine::GameObject* SceneObject() const { return _sceneObject.Get(); }
    float Alpha() const;

   private:
    void SetAlpha(float alpha);

    engine::Weak<engine::GameObject> _sceneObject;
    std::vector<std::shared_ptr<engine::SceneMaterial>> _materials;  // the coin's own
    glm::vec3 _displacement{0.0f};
    float _time = 0;
    bool _active = false;
  };

  // --- designer data
  std::string model;                        // template of one flying coin
  engine::Weak<engine::GameObject> target;  // the coin icon of the interface
  std::string targetName;                   // or its name, looked up while `target` is missing
  engine::Weak<engine::Camera> gameCamera;  // the main camera when empty
  engine::Weak<engine::Camera> uiCamera;    // only for a target outside any canvas
  state::Curve popCurve;                    // coin scale over its first third of a second
  int size = 0;

  // The scene's pool: looked up on first use and again once the cached one was destroyed.
  static CoinPool* Instance();

  // Starts up to `count` idle coins around `position` (a world point); answers how many started.
  int Show(const glm::vec3& position, int count);

  const glm::vec3& TargetPosition() const { return _targetPosition; }
  const std::vector<Item>& Pool() const { return _pool; }
  int ActiveCount() const;

 protected:
  void Awake() override;
  void Update() override;

 private:
  void UpdateTargetPosition();

  std::vector<Item> _pool;
  bool _flying = false;  // a coin may be active: Show started one since the last headless frame
  glm::vec3 _targetPosition{0.0f};
  static inline engine::Weak<CoinPool> _instance;
};

}  // namespace game::simulation
