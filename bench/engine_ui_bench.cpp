// The interface's share of a frame: a world frame with the vehicles list open (every card's labels
// ask their rectangle's size each frame), a hit test over the open list, a deep widget's rectangle,
// and the inverse transform of an object that moves every frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/WorldScene.h"
#include "engine/Display.h"
#include "engine/GameObject.h"
#include "engine/Runtime.h"
#include "engine/Ui.h"
#include "game/ui/Vehicles.h"

namespace {

// World 1 at upgrade level 25 with the vehicles list open and settled.
game::ui::VehiclesList* OpenList(bench::WorldScene& scene, benchmark::State& state) {
  for (int i = 0; i < 60 * 10; ++i)
    scene.Step();
  auto* list = engine::FindObjectOfType<game::ui::VehiclesList>(true);
  if (!list) {
    state.SkipWithError("the scene has no vehicles list");
    return nullptr;
  }
  list->Show();
  for (int i = 0; i < 60 * 5; ++i)
    scene.Step();
  return list;
}

void BM_VehiclesListOpenFrame(benchmark::State& state) {
  bench::WorldScene scene("roadside-engine-ui-bench-list", 25);
  const bool drawn = state.range(0) != 0;
  engine::Display::SetVisible(drawn);
  auto* list = OpenList(scene, state);
  if (!list) return;
  for (auto _ : state)
    scene.Step();
  state.counters["list_open"] = list->Active() ? 1 : 0;
}
BENCHMARK(BM_VehiclesListOpenFrame)->ArgName("drawn")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The topmost widget under the pointer, over a card of the open list (the bot and every press).
void BM_HitTestOverTheVehiclesList(benchmark::State& state) {
  bench::WorldScene scene("roadside-engine-ui-bench-hit", 25);
  if (!OpenList(scene, state)) return;
  std::vector<game::ui::VehicleInfo*> cards;
  engine::FindObjectOfType<game::ui::VehiclesList>(true)->GetGameObject().GetComponentsInChildren(cards);
  if (cards.empty()) {
    state.SkipWithError("the list has no cards");
    return;
  }
  const glm::vec2 at = engine::EventSystem::ScreenCenterOf(cards.front()->GetGameObject());
  for (auto _ : state)
    benchmark::DoNotOptimize(engine::EventSystem::HitTest(at));
}
BENCHMARK(BM_HitTestOverTheVehiclesList);

// A widget twelve levels under its canvas, nothing on the way changed since the last look.
void BM_DeepWidgetWorldRect(benchmark::State& state) {
  engine::ManualClock clock;
  engine::Engine::Init({&clock, 1});
  auto* node = engine::GameObject::Create("Canvas");
  node->AddComponent<engine::RectTransform>();
  node->AddComponent<engine::Canvas>();
  for (int i = 0; i < 12; ++i) {
    node = engine::GameObject::Create("Level", node);
    auto* rect = node->AddComponent<engine::RectTransform>();
    rect->anchorMin = {0.1f, 0.1f};
    rect->anchorMax = {0.9f, 0.9f};
    rect->sizeDelta = {0, 0};
  }
  const auto* leaf = node->GetComponent<engine::RectTransform>();
  for (auto _ : state)
    benchmark::DoNotOptimize(leaf->WorldRect());
  engine::Engine::Shutdown();
}
BENCHMARK(BM_DeepWidgetWorldRect);

// A vehicle-like object under a rotated, scaled lane: it moves, then asks where a point lies in its
// own frame (the "is the target ahead" test), as a moving vehicle does every frame.
void BM_InverseTransformPointOfAMovedObject(benchmark::State& state) {
  engine::ManualClock clock;
  engine::Engine::Init({&clock, 1});
  auto* lane = engine::GameObject::Create("Lane");
  lane->SetLocalPosition({10, 0, -4});
  lane->SetLocalEulerAngles({0, 35, 0});
  lane->SetLocalScale({1, 1, 1.5f});
  auto* car = engine::GameObject::Create("Car", lane);
  float z = 0;
  for (auto _ : state) {
    z += 0.01f;
    car->SetLocalPosition({0, 0, z});
    benchmark::DoNotOptimize(car->InverseTransformPoint({3, 0, 20}));
  }
  engine::Engine::Shutdown();
}
BENCHMARK(BM_InverseTransformPointOfAMovedObject);

}  // namespace
