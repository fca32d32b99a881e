// A full world scene at high upgrade levels: the cost of one frame, simulated seconds per wall
// second, and heap allocations per frame once the scene has warmed up (the aim is none).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "app/alloc/AllocationCounter.h"
#include "bench/WorldScene.h"
#include "engine/Application.h"
#include "engine/Preferences.h"
#include "engine/Runtime.h"
#include "engine/SceneManager.h"
#include "engine/Time.h"
#include "game/Scenes.h"
#include "game/state/Manager.h"
#include "game/ui/Vehicles.h"

namespace {

void BM_WorldSceneFrame(benchmark::State& state) {
  bench::WorldScene scene("roadside-world-bench", static_cast<int>(state.range(0)));
  // Warm up: pools fill, vehicles reach every lane, texts have shown their first values.
  for (int i = 0; i < 60 * 60; ++i)
    scene.Step();
  const auto allocationsBefore = app::AllocationCount();
  const auto wallStart = std::chrono::steady_clock::now();
  const double simStart = engine::Time::UnscaledTimeAsDouble();
  for (auto _ : state)
    scene.Step();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  state.counters["sim_s_per_wall_s"] = (engine::Time::UnscaledTimeAsDouble() - simStart) / wall;
  state.counters["allocs_per_frame"] = static_cast<double>(app::AllocationCount() - allocationsBefore) /
                                       static_cast<double>(state.iterations());
}
BENCHMARK(BM_WorldSceneFrame)->Arg(25)->Unit(benchmark::kMicrosecond);

// The same scene with the time booster running (twice the game speed: more vehicles per frame) and
// the vehicles list open over it (its cards, scroll focus and flashes), the busiest screen to leave up.
void BM_WorldSceneBoosterAndVehiclesList(benchmark::State& state) {
  bench::WorldScene scene("roadside-world-bench-list", static_cast<int>(state.range(0)));
  game::state::Manager::TimeBooster().Activate();
  for (int i = 0; i < 60 * 10; ++i)
    scene.Step();
  auto* list = engine::FindObjectOfType<game::ui::VehiclesList>(true);
  if (!list) {
    state.SkipWithError("the scene has no vehicles list");
    return;
  }
  list->Show();
  for (int i = 0; i < 60 * 30; ++i)
    scene.Step();
  const auto allocationsBefore = app::AllocationCount();
  for (auto _ : state) {
    // The booster runs for 120 s of wall clock; keep it running for the whole measurement.
    if (game::state::Manager::TimeBooster().TimeLeft() < 10) game::state::Manager::TimeBooster().Activate();
    scene.Step();
  }
  state.counters["allocs_per_frame"] = static_cast<double>(app::AllocationCount() - allocationsBefore) /
                                       static_cast<double>(state.iterations());
  state.counters["list_open"] = list->Active() ? 1 : 0;
}
BENCHMARK(BM_WorldSceneBoosterAndVehiclesList)->Arg(25)->Unit(benchmark::kMicrosecond);

}  // namespace
