// The steady frame of a late-game world with the greedy player at the controls, headless: what one
// frame of the greedy hour costs once a world is built (lanes busy, the player pressing what it can
// afford). The whole hour end to end, with its purchase frames, is BM_HeadlessHour in world_bench.cpp.
#include <benchmark/benchmark.h>

#include <vector>

#include "app/Bot.h"
#include "app/alloc/AllocationCounter.h"
#include "bench/WorldScene.h"
#include "engine/Display.h"
#include "game/simulation/VehicleSpawner.h"

namespace {

void BM_LateGameFrameWithBot(benchmark::State& state) {
  bench::WorldScene scene("roadside-frame-bench", static_cast<int>(state.range(0)));
  app::Bot bot(app::BotKind::Greedy);
  const auto frame = [&] {
    bot.BeforeFrame();
    scene.Step();
  };
  engine::Display::SetVisible(false);
  // Warm up: every lane has sent vehicles, pools and texts have seen their first values.
  for (int i = 0; i < 60 * 60; ++i)
    frame();
  std::vector<const game::simulation::VehicleSpawner*> lanes;
  for (const engine::Component* c : engine::Runtime::Get().AllComponents())
    if (const auto* lane = dynamic_cast<const game::simulation::VehicleSpawner*>(c)) lanes.push_back(lane);
  const auto allocationsBefore = app::AllocationCount();
  std::size_t onRoad = 0;
  for (auto _ : state) {
    frame();
    for (const auto* lane : lanes)  // a few additions: nothing next to a frame
      onRoad += lane->OnRoad().size();
  }
  const auto frames = static_cast<double>(state.iterations());
  state.counters["allocs_per_frame"] = static_cast<double>(app::AllocationCount() - allocationsBefore) / frames;
  state.counters["vehicles_on_road"] = static_cast<double>(onRoad) / frames;
  engine::Display::SetVisible(true);
}
BENCHMARK(BM_LateGameFrameWithBot)->ArgName("level")->Arg(25)->Arg(30)->Unit(benchmark::kMicrosecond);

}  // namespace
