/*
 * Flies coins from a world position to the spot in front of the game camera that lines up with an
 * on-screen icon, then fades them out. Awake builds a fixed set of hidden coins, and Show claims
 * idle ones. Each frame, Update refreshes the shared target before stepping the active coins,
 * which read it through the pool. A coin frees itself once its alpha is nearly zero, so it can be
 * claimed again.
 */
#include "game/simulation/coins/CoinPool.h"

#include <algorithm>

#include "engine/Debug.h"
#include "engine/Display.h"
#include "engine/Prefab.h"
#include "engine/Random.h"
#include "engine/Time.h"

namespace game::simulation {

namespace {

glm::vec3 RandomInsideUnitSphere() {
  // Rejection sampling keeps the points uniform in the ball; a handful of draws at most on average.
  while (true) {
    const glm::vec3 p(engine::DisplayRandom::Range(-1.0f, 1.0f), engine::DisplayRandom::Range(-1.0f, 1.0f),
                      engine::DisplayRandom::Range(-1.0f, 1.0f));
    if (glm::dot(p, p) <= 1.0f) return p;
  }
}

}  // namespace

// [SECTION] One coin

CoinPool::Item::Item(engine::GameObject* coin) : _sceneObject(coin) {
  if (!coin) return;
  std::vector<engine::MeshRenderer*> renderers;
  coin->GetComponentsInChildren(renderers, true);
  for (auto* renderer : renderers) {
    for (auto& material : renderer->materials) {
      if (!material) continue;
      // Each coin gets its own copies, because fading writes to the material and would otherwise
      // fade every coin sharing it.
      material = std::make_shared<engine::SceneMaterial>(*material);
      _materials.push_back(material);
    }
  }
}

float CoinPool::Item::Alpha() const {
  // The first material speaks for all, since SetAlpha gives every one the same value.
  return _materials.empty() ? 1.0f : _materials.front()->color.a;
}

void CoinPool::Item::SetAlpha(float alpha) {
  for (auto& material : _materials)
    material->color.a = alpha;
}

void CoinPool::Item::Show(const glm::vec3& position) {
  const glm::vec3 d = RandomInsideUnitSphere() * 0.5f;
  const float delay = engine::DisplayRandom::Range(0.0f, 0.5f);
  if (auto* coin = _sceneObject.Get()) {
    coin->SetPosition(position + d);
    const float turn = engine::DisplayRandom::Range(0.0f, 90.0f);
    coin->SetLocalRotation(coin->LocalRotation() * glm::angleAxis(glm::radians(turn), glm::vec3(0, 1, 0)));
  }
  SetAlpha(1);
  // The same offset is added to the goal in Update, so coins of one burst stay spread out instead
  // of meeting in one point.
  _displacement = d;
  _active = true;
  // Negative time is the wait: with a delay of 0.3 the coin appears 0.3 s later, when _time
  // reaches 0.
  _time = -delay;
}

void CoinPool::Item::Stop() {
  if (auto* coin = _sceneObject.Get()) coin->SetActive(false);
  _active = false;
}

void CoinPool::Item::Update(const CoinPool& pool, float dt) {
  auto* coin = _sceneObject.Get();
  if (!coin) {
    _active = false;
    return;
  }
  const float t = _time;
  if (t >= 0 && !coin->ActiveSelf()) coin->SetActive(true);
  const glm::vec3 goal = pool.TargetPosition() + _displacement;
  glm::vec3 position = coin->Position();
  // The first third of a second is for the pop in scale; only then does the coin move.
  if (3 * t >= 1) {
    // Covers a share of the remaining distance: 10% at dt 0.02. The clamp stops a frame longer
    // than 0.2 s from overshooting.
    position += (goal - position) * std::clamp(5 * dt, 0.0f, 1.0f);
    coin->SetPosition(position);
  }
  coin->SetLocalRotation(coin->LocalRotation() * glm::angleAxis(glm::radians(360 * dt), glm::vec3(0, 1, 0)));
  coin->SetLocalScale(glm::vec3(pool.popCurve.Evaluate(3 * t)));
  if (glm::distance(position, goal) < 1) {
    const float alpha = Alpha();
    SetAlpha(alpha + (0 - alpha) * std::clamp(10 * dt, 0.0f, 1.0f));
  }
  // The fade shrinks alpha by a fraction and only approaches zero, hence the threshold; at dt 0.02
  // it takes 21 frames from 1.
  if (Alpha() < 0.01f) {
    coin->SetActive(false);
    _active = false;
  }
  _time += dt;
}

// [SECTION] The pool

CoinPool* CoinPool::Instance() {
  return engine::FindInstance(_instance);
}

void CoinPool::Awake() {
  _pool.reserve(static_cast<std::size_t>(std::max(size, 0)));
  for (int i = 0; i < size; ++i) {
    engine::GameObject* coin = engine::Prefabs::InstantiateTemplate(model, &GetGameObject());
    if (!coin) {
      engine::Debug::LogError("Coin pool '" + GetGameObject().Name() + "' has no coin model '" + model +
                              "'; no coins fly");
      break;
    }
    coin->SetActive(false);
    _pool.emplace_back(coin);
  }
  // Serves as the goal until UpdateTargetPosition first succeeds.
  _targetPosition = GetGameObject().Position();
}

int CoinPool::ActiveCount() const {
  int count = 0;
  for (const auto& item : _pool)
    count += item.Active() ? 1 : 0;
  return count;
}

// Returns how many coins started, which is below `count` when too few are idle.
int CoinPool::Show(const glm::vec3& position, int count) {
  // A flight nobody sees is not flown.
  if (!engine::Display::Visible()) return 0;
  int started = 0;
  for (auto& item : _pool) {
    if (started >= count) break;
    if (item.Active()) continue;
    item.Show(position);
    ++started;
  }
  _flying |= started > 0;
  return started;
}

void CoinPool::UpdateTargetPosition() {
  if (!target && !targetName.empty()) target = engine::GameObject::Find(targetName);
  engine::GameObject* icon = target.Get();
  if (!gameCamera) gameCamera = engine::Camera::Main();
  engine::Camera* camera = gameCamera.Get();
  // Returning early keeps the last target, so coins in flight still have a goal.
  if (!icon || !camera) return;
  glm::vec2 screen(0.0f);
  if (icon->GetComponent<engine::RectTransform>()) {
    screen = engine::EventSystem::ScreenCenterOf(*icon);
  } else if (auto* ui = uiCamera.Get()) {
    screen = glm::vec2(ui->WorldToScreenPoint(icon->Position()));
  } else {
    return;
  }
  _targetPosition = camera->ScreenToWorldPoint(glm::vec3(screen, TargetDistance));
}

void CoinPool::Update() {
  if (!engine::Display::Visible()) {
    // Show starts nothing headless, so once the coins in the air are stopped there is nothing to do.
    if (_flying)
      for (auto& item : _pool)
        if (item.Active()) item.Stop();
    _flying = false;
    return;
  }
  UpdateTargetPosition();
  // Unscaled time keeps coins flying while game time is paused or slowed.
  const float dt = engine::Time::UnscaledDeltaTime();
  for (auto& item : _pool)
    if (item.Active()) item.Update(*this, dt);
}

}  // namespace game::simulation
