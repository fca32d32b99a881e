/*
 * Turns changes of the coin balance into coins that drop onto a heap or vanish from it. Awake
 * builds a fixed pool and subscribes to the balance; each change then marks items as shown or
 * hidden with a random delay, and Update switches the objects when the delays run out. While the
 * display is not visible the marks still change, but the delays stand still.
 */
#include "game/simulation/coins/CoinPile.h"

#include "engine/Debug.h"
#include "engine/Display.h"
#include "engine/Prefab.h"
#include "engine/Random.h"
#include "engine/Time.h"
#include "game/state/Manager.h"

namespace game::simulation {

using state::Manager;

// [SECTION] One coin

CoinPile::Item::Item(engine::GameObject* coin) : _sceneObject(coin) {
  if (coin) _physicsBody = coin->GetComponent<engine::Rigidbody>();
}

// The coin is placed and turned now but switched on later by Update, once _time has climbed from
// -delay to zero.
void CoinPile::Item::Show(const glm::vec3& position, float delay) {
  if (auto* coin = _sceneObject.Get()) {
    coin->SetPosition(position);
    const glm::vec3 turn(engine::DisplayRandom::Range(0.0f, 90.0f), engine::DisplayRandom::Range(0.0f, 90.0f),
                         engine::DisplayRandom::Range(0.0f, 90.0f));
    coin->SetLocalRotation(coin->LocalRotation() * glm::quat(glm::radians(turn)));
    // A coin back from the pool must not keep the motion it had when it was put away.
    if (auto* body = _physicsBody.Get()) {
      body->velocity = glm::vec3(0.0f);
      body->angularVelocity = glm::vec3(0.0f);
      body->WakeUp();
    }
  }
  _active = true;
  _time = -delay;
}

void CoinPile::Item::Hide(float delay) {
  _active = false;
  _time = -delay;
}

void CoinPile::Item::Update(float deltaTime) {
  auto* coin = _sceneObject.Get();
  // SetActive is called only when the delay is over and the object differs from the wanted state.
  if (coin && _time >= 0 && coin->ActiveSelf() != _active) coin->SetActive(_active);
  _time += deltaTime;
}

// [SECTION] The heap

glm::vec3 CoinPile::DropOffset() {
  return {engine::DisplayRandom::Range(-0.35f, 0.35f), 1.0f, engine::DisplayRandom::Range(-0.25f, 0.25f)};
}

void CoinPile::Awake() {
  // A negative size would become a huge unsigned count without the clamp.
  _pool.reserve(static_cast<std::size_t>(std::max(size, 0)));
  for (int i = 0; i < size; ++i) {
    engine::GameObject* coin = engine::Prefabs::InstantiateTemplate(model, &GetGameObject());
    if (!coin) {
      engine::Debug::LogError("Coin pile '" + GetGameObject().Name() + "' has no coin model '" + model +
                              "'; it stays empty");
      break;
    }
    coin->SetActive(false);
    coin->SetLocalPosition(glm::vec3(0.0f));
    coin->SetLocalRotation(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    coin->SetLocalScale(glm::vec3(1.0f));
    _pool.emplace_back(coin);
  }
  // Read before subscribing, so the balance at the start is the baseline and drops no coins.
  _coins = Manager::Coins().Value();
  Manager::Coins().OnValueChange.Add(this, &CoinPile::OnCoinsChange);
  _subscribed = true;
}

void CoinPile::OnDestroy() {
  if (_subscribed) Manager::Coins().OnValueChange.Remove(this, &CoinPile::OnCoinsChange);
  _subscribed = false;
}

int CoinPile::ActiveCount() const {
  int count = 0;
  for (const auto& item : _pool)
    count += item.Active() ? 1 : 0;
  return count;
}

void CoinPile::OnCoinsChange(std::int64_t amount) {
  // The division truncates toward zero: +50 shows two coins, -50 hides two, and a change under 20
  // moves none.
  std::int64_t n = (amount - _coins) / 20;
  _coins = amount;
  if (size <= 0) return;
  const glm::vec3 origin = GetGameObject().Position();
  for (auto& item : _pool) {
    if (n >= 1) {
      if (item.Active()) continue;
      item.Show(origin + DropOffset(), engine::DisplayRandom::Range(0.0f, 0.5f));
      --n;
    } else {
      if (!item.Active()) continue;
      // Nothing is left to show or hide; if the pool runs out first, the rest of the change is
      // dropped.
      if (n == 0) return;
      item.Hide(engine::DisplayRandom::Range(0.0f, 0.5f));
      ++n;
    }
  }
}

void CoinPile::Update() {
  // Hidden while nobody looks, so no coin falls or settles under physics; the heap keeps its count
  // and drops its coins in again when the display comes back.
  if (!engine::Display::Visible()) {
    if (!_hidden) {
      _hidden = true;
      // Only the objects are switched off; the items keep their wanted state, which decides below
      // which coins drop in again.
      for (auto& item : _pool)
        if (auto* coin = item.SceneObject(); coin && coin->ActiveSelf()) coin->SetActive(false);
    }
    return;
  }
  if (_hidden) {
    _hidden = false;
    const glm::vec3 origin = GetGameObject().Position();
    for (auto& item : _pool)
      if (item.Active()) item.Show(origin + DropOffset(), engine::DisplayRandom::Range(0.0f, 0.5f));
  }
  const float dt = engine::Time::DeltaTime();
  for (auto& item : _pool)
    item.Update(dt);
}

}  // namespace game::simulation
