// A full world scene at upgrade levels 1, 10, 25 and 30: the cost of one frame, simulated seconds per
// wall second, and heap allocations per frame once the scene has warmed up (the aim is none). Each
// level runs twice: frames that will be drawn (a window), and headless frames that nobody sees,
// where display-only work idles (engine::Display). Then a greedy hour end to end through the host,
// as `roadside --headless --seconds 3600` plays it, with its times real time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/Host.h"
#include "app/alloc/AllocationCounter.h"
#include "bench/WorldScene.h"
#include "engine/Display.h"
#include "engine/Time.h"
#include "game/Scenes.h"
#include "game/state/Manager.h"
#include "game/ui/Vehicles.h"

namespace {

void BM_WorldSceneFrame(benchmark::State& state) {
  bench::WorldScene scene("roadside-world-bench", static_cast<int>(state.range(0)));
  const bool drawn = state.range(1) != 0;
  // Warm up: pools fill, vehicles reach every lane, texts have shown their first values.
  for (int i = 0; i < 60 * 60; ++i) {
    engine::Display::SetVisible(drawn);
    scene.Step();
  }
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
BENCHMARK(BM_WorldSceneFrame)
    ->ArgNames({"level", "drawn"})
    ->ArgsProduct({{1, 10, 25, 30}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// One hour from a fresh save, seed 1, exactly as the program runs it headless: the greedy player
// (bot:1) and nobody playing (bot:0), with the report's allocation figures (steady frames apart from
// the frames that bought a world, and the most one of those allocated).
void BM_HeadlessHour(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "roadside-hour-bench";
  double simulated = 0, wall = 0;
  nlohmann::json report;
  for (auto _ : state) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    app::Options options;
    options.headless = true;
    options.quiet = true;
    options.seconds = 3600.0;
    options.seed = 1;
    options.bot = state.range(0) ? app::BotKind::Greedy : app::BotKind::None;
    options.dataDir = dir / "data";
    options.report = dir / "report.json";
    options.contentDir = ROADSIDE_CONTENT_DIR;
    options.device = options.contentDir / "devices" / "phone.json";  // the program's default
    const auto start = std::chrono::steady_clock::now();
    {
      app::Host host(options);
      if (host.Run() != 0) state.SkipWithError("the headless run failed");
    }
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    simulated += 3600.0;
    std::ifstream in(options.report);
    report = nlohmann::json::parse(in, nullptr, false);
  }
  std::filesystem::remove_all(dir);
  state.counters["x_real_time"] = simulated / wall;
  const auto figure = [&](const char* key) {
    const auto it = report.is_object() ? report.find(key) : report.end();
    return it != report.end() && it->is_number() ? it->get<double>() : -1.0;
  };
  state.counters["allocs_per_frame"] = figure("allocations_per_frame");
  state.counters["allocs_outside_purchases"] = figure("allocations_per_frame_outside_purchases");
  state.counters["allocs_purchase_max"] = figure("allocations_per_purchase_frame_max");
}
BENCHMARK(BM_HeadlessHour)->ArgName("bot")->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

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
