#pragma once
// A busy world scene for the benchmarks: world 1 with every upgrade at `level`, its own temporary
// data folder, a manual clock and a fixed device day. Destroying it shuts the engine down.
#include <chrono>
#include <filesystem>
#include <string>

#include "engine/Application.h"
#include "engine/Runtime.h"
#include "engine/SceneManager.h"
#include "engine/Time.h"
#include "framework/core/Core.h"
#include "framework/localization/LocalizationService.h"
#include "game/Scenes.h"
#include "game/simulation/Vehicle.h"
#include "game/state/Manager.h"
#include "game/ui/RunStats.h"

namespace bench {

// The localization service on the content's configuration in English, started once per process,
// so the benchmarks' labels translate, measure and fit as in the game.
inline void StartLocalization() {
  static const bool started = [] {
    using framework::core::Core;
    engine::Application::SetResourcesPath(ROADSIDE_CONTENT_DIR "/resources");
    engine::Application::SetSystemLanguage("English");
    Core::Types()
        .Register<framework::localization::LocalizationService,
                  framework::localization::ILocalizationService>();
    Core::LoadConfig();
    Core::Initialize();
    return true;
  }();
  (void)started;
}

class WorldScene {
 public:
  static constexpr double kFrame = 1.0 / 60.0;

  WorldScene(const std::string& name, int level, std::uint64_t seed = 7)
      : dir_(std::filesystem::temp_directory_path() / name) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    engine::Application::SetPersistentDataPath(dir_);
    engine::Application::SetResourcesPath(ROADSIDE_CONTENT_DIR "/resources");
    engine::WallClock::FollowFrames(engine::WallClock::TimePoint(std::chrono::seconds(1767225600)));
    engine::Engine::Init({&clock_, seed});
    StartLocalization();
    game::state::Manager::UseRun(&game_);
    game::simulation::Vehicle::UseRun(&traffic_);
    game::ui::UseRun(&screens_);
    game::RegisterComponents();
    using game::state::Manager;
    Manager::Pumps().SetValue(level);
    Manager::Advertising().SetValue(level);
    Manager::Prices().SetValue(level);
    engine::SceneManager::SetLoader(game::LoadScene, game::SceneCount());
    engine::SceneManager::LoadSceneImmediate(1);
  }
  ~WorldScene() {
    engine::Engine::Shutdown();
    game::state::Manager::UseRun(nullptr);
    game::simulation::Vehicle::UseRun(nullptr);
    game::ui::UseRun(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  WorldScene(const WorldScene&) = delete;
  WorldScene& operator=(const WorldScene&) = delete;

  void Step() {
    clock_.Advance(kFrame);
    engine::Engine::Frame();
  }

 private:
  std::filesystem::path dir_;
  engine::ManualClock clock_;
  // What the program's run context owns for a run.
  game::state::ManagerRun game_;
  game::simulation::Traffic traffic_;
  game::ui::RunStats screens_;
};

}  // namespace bench
