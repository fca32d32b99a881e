#include "app/Host.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "app/AllocationCounter.h"
#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "engine/Rendering.h"
#include "engine/Runtime.h"
#include "engine/SceneManager.h"
#include "engine/Time.h"
#include "game/state/Manager.h"
#include "game/state/Vehicles.h"
#include "game/state/Worlds.h"

namespace app {

std::filesystem::path DefaultDataDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "roadside";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "share" / "roadside";
  return std::filesystem::temp_directory_path() / "roadside";
}

namespace {

constexpr double kFrameSeconds = 1.0 / 60.0;
constexpr double kWarmupSeconds = 60.0;

// Scene 0 is the start-up scene; scene i + 1 shows world i. Until the station's own scene parts
// exist, a world scene is a camera, a light and the game manager, which binds to the scene's world.
bool BuildScene(int index) {
  auto* camera = engine::GameObject::Create("Main Camera");
  camera->SetTag("MainCamera");
  camera->SetLocalPosition({0, 12, -14});
  camera->SetLocalEulerAngles({40, 0, 0});
  camera->AddComponent<engine::Camera>();
  engine::GameObject::Create("Directional Light")->AddComponent<engine::Light>();
  if (index >= 1) engine::GameObject::Create("Manager")->AddComponent<game::state::Manager>();
  return index >= 0;
}

}  // namespace

int Host::Run() {
  std::error_code ec;
  std::filesystem::create_directories(options_.dataDir, ec);
  if (ec) {
    std::fprintf(stderr, "roadside: cannot create data folder %s: %s\n", options_.dataDir.c_str(),
                 ec.message().c_str());
    return 1;
  }
  engine::Application::SetPersistentDataPath(options_.dataDir);
  engine::Application::SetResourcesPath(options_.contentDir / "resources");

  // Headless runs step a fixed dt on a manual clock so that a seed replays exactly; the device wall
  // clock follows simulated time from a fixed day.
  engine::ManualClock clock;
  engine::WallClock::FollowFrames(engine::WallClock::TimePoint(std::chrono::seconds(1767225600)));
  // Without worlds there is no game to run: say so rather than start a scene that cannot bind.
  const auto& worlds = game::state::WorldsConfig::Instance().units;
  if (worlds.empty() || game::state::VehiclesConfig::Instance().colors.empty()) {
    std::fprintf(stderr, "roadside: the game content under %s is missing or invalid\n",
                 (options_.contentDir / "resources").c_str());
    return 1;
  }
  const int worldCount = static_cast<int>(worlds.size());

  engine::Engine::Init({&clock, options_.seed});
  engine::SceneManager::SetLoader(BuildScene, 1 + worldCount);
  // The start-up scene's own loading comes later; for now go straight to the saved world's scene.
  const int savedWorld = std::clamp(game::state::Manager::World().Value(), 0, worldCount - 1);
  engine::SceneManager::LoadSceneImmediate(savedWorld + 1);

  const double speed = options_.speed.value_or(0.0);
  const double limit = options_.seconds.value_or(600.0);
  const auto wallStart = std::chrono::steady_clock::now();
  std::uint64_t allocationsAtWarmup = 0;
  bool warmedUp = false;
  int nextProgressMinute = 1;

  while (simulated_ + 1e-9 < limit && !engine::Application::IsQuitRequested()) {
    clock.Advance(kFrameSeconds);
    engine::Engine::Frame();
    ++frames_;
    simulated_ = static_cast<double>(frames_) * kFrameSeconds;
    if (!warmedUp && simulated_ >= kWarmupSeconds) {
      warmedUp = true;
      allocationsAtWarmup = AllocationCount();
    }
    if (!options_.quiet && simulated_ + 1e-9 >= nextProgressMinute * 60.0) {
      std::printf("[roadside] %d min simulated, %llu frames\n", nextProgressMinute,
                  static_cast<unsigned long long>(frames_));
      std::fflush(stdout);
      ++nextProgressMinute;
    }
    if (speed > 0) {
      const auto due = wallStart + std::chrono::duration<double>(simulated_ / speed);
      std::this_thread::sleep_until(due);
    }
  }
  allocationsAfterWarmup_ = warmedUp ? AllocationCount() - allocationsAtWarmup : 0;
  const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

  engine::Engine::Shutdown();
  if (!options_.report.empty()) WriteReport(wallSeconds);
  return 0;
}

void Host::WriteReport(double wallSeconds) {
  nlohmann::json report;
  report["seed"] = options_.seed;
  report["simulated_seconds"] = simulated_;
  report["wall_seconds"] = wallSeconds;
  report["frames"] = frames_;
  report["allocations_after_warmup"] = allocationsAfterWarmup_;
  using game::state::Manager;
  report["coins"] = Manager::Coins().Value();
  report["level"] = Manager::Level().Value();
  report["experience"] = Manager::Experience().Value();
  report["world"] = Manager::World().Value();
  report["pumps"] = Manager::Pumps().Value();
  report["advertising"] = Manager::Advertising().Value();
  report["prices"] = Manager::Prices().Value();
  report["payments"] = Manager::Stats().payments;
  report["levelups"] = Manager::Stats().levelUps;
  std::ofstream out(options_.report);
  out << report.dump(2) << '\n';
  if (!out) std::fprintf(stderr, "roadside: cannot write report %s\n", options_.report.c_str());
}

}  // namespace app
