// A full world scene at high upgrade levels: the cost of one frame, simulated seconds per wall
// second, and heap allocations per frame once the scene has warmed up (the aim is none).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "app/AllocationCounter.h"
#include "engine/Application.h"
#include "engine/Preferences.h"
#include "engine/Runtime.h"
#include "engine/SceneManager.h"
#include "engine/Time.h"
#include "game/Scenes.h"
#include "game/state/Manager.h"

namespace {

constexpr double kFrame = 1.0 / 60.0;

void BM_WorldSceneFrame(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "roadside-world-bench";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  engine::Application::SetPersistentDataPath(dir);
  engine::Application::SetResourcesPath(ROADSIDE_CONTENT_DIR "/resources");
  engine::WallClock::FollowFrames(engine::WallClock::TimePoint(std::chrono::seconds(1767225600)));
  engine::ManualClock clock;
  engine::Engine::Init({&clock, 7});
  game::RegisterComponents();
  using game::state::Manager;
  const int level = static_cast<int>(state.range(0));
  Manager::Pumps().SetValue(level);
  Manager::Advertising().SetValue(level);
  Manager::Prices().SetValue(level);
  engine::SceneManager::SetLoader(game::LoadScene, game::SceneCount());
  engine::SceneManager::LoadSceneImmediate(1);
  // Warm up: pools fill, vehicles reach every lane, texts have shown their first values.
  for (int i = 0; i < 60 * 60; ++i) {
    clock.Advance(kFrame);
    engine::Engine::Frame();
  }
  const auto allocationsBefore = app::AllocationCount();
  const auto wallStart = std::chrono::steady_clock::now();
  const double simStart = engine::Time::UnscaledTimeAsDouble();
  for (auto _ : state) {
    clock.Advance(kFrame);
    engine::Engine::Frame();
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  state.counters["sim_s_per_wall_s"] = (engine::Time::UnscaledTimeAsDouble() - simStart) / wall;
  state.counters["allocs_per_frame"] = static_cast<double>(app::AllocationCount() - allocationsBefore) /
                                       static_cast<double>(state.iterations());
  engine::Engine::Shutdown();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WorldSceneFrame)->Arg(25)->Unit(benchmark::kMicrosecond);

}  // namespace
