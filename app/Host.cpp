#include "app/Host.h"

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
constexpr int kWorldScenes = 1;

// Until the game's own scenes exist, every scene is an empty world: a camera and a light.
bool BuildEmptyWorld(int index) {
  auto* camera = engine::GameObject::Create("Main Camera");
  camera->SetTag("MainCamera");
  camera->SetLocalPosition({0, 12, -14});
  camera->SetLocalEulerAngles({40, 0, 0});
  camera->AddComponent<engine::Camera>();
  engine::GameObject::Create("Directional Light")->AddComponent<engine::Light>();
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
  engine::Engine::Init({&clock, options_.seed});
  engine::SceneManager::SetLoader(BuildEmptyWorld, 1 + kWorldScenes);
  engine::SceneManager::LoadSceneImmediate(1);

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
  std::ofstream out(options_.report);
  out << report.dump(2) << '\n';
  if (!out) std::fprintf(stderr, "roadside: cannot write report %s\n", options_.report.c_str());
}

}  // namespace app
