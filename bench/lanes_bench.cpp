// The station's two costs: a late-game frame headless (every upgrade at 30, vehicles on all six
// lanes, nobody watching), and buying a world (the world scene built again from its templates),
// each with its heap allocations counted.
#include <benchmark/benchmark.h>

#include "app/alloc/AllocationCounter.h"
#include "bench/WorldScene.h"
#include "engine/Display.h"
#include "engine/SceneManager.h"
#include "game/simulation/VehicleSpawner.h"

namespace {

int VehiclesOnRoad() {
  int n = 0;
  for (engine::Component* c : engine::Runtime::Get().AllComponents())
    if (auto* lane = dynamic_cast<game::simulation::VehicleSpawner*>(c); lane && !lane->IsDestroyPending())
      n += static_cast<int>(lane->OnRoad().size());
  return n;
}

void BM_LateGameFrame(benchmark::State& state) {
  bench::WorldScene scene("roadside-lanes-bench", 30);
  engine::Display::SetVisible(false);
  // A minute for every lane to fill up and every pool and buffer to reach its size.
  for (int i = 0; i < 60 * 60; ++i)
    scene.Step();
  const auto allocationsBefore = app::AllocationCount();
  for (auto _ : state)
    scene.Step();
  state.counters["vehicles_on_road"] = VehiclesOnRoad();
  state.counters["allocs_per_frame"] = static_cast<double>(app::AllocationCount() - allocationsBefore) /
                                       static_cast<double>(state.iterations());
}
BENCHMARK(BM_LateGameFrame)->Unit(benchmark::kNanosecond);

// A world bought: the next world's scene replaces this one, built from its file and templates, with
// its lanes' vehicles. The first builds of a run make what later ones reuse; these are warm.
void BM_WorldPurchase(benchmark::State& state) {
  bench::WorldScene scene("roadside-lanes-bench-purchase", 30);
  engine::Display::SetVisible(false);
  const int worlds = engine::SceneManager::SceneCount() - 1;
  int world = 0;
  const auto buy = [&] {
    world = world % worlds + 1;
    engine::SceneManager::LoadSceneImmediate(world);
    scene.Step();
  };
  for (int i = 0; i < worlds; ++i)
    buy();
  const auto allocationsBefore = app::AllocationCount();
  for (auto _ : state)
    buy();
  state.counters["allocs_per_purchase"] = static_cast<double>(app::AllocationCount() - allocationsBefore) /
                                          static_cast<double>(state.iterations());
}
BENCHMARK(BM_WorldPurchase)->Unit(benchmark::kMillisecond);

}  // namespace
