#pragma once
// A world scene as the player sees it: one game manager and the game interface template, on the test
// harness, with the level-up popup and the loading overlay linked to the manager and a scripted video
// service. Worlds come from a small record made here (prices 500, 1000, 1500, … per level in the first
// world; payments of 200 coins at Prices 1), so the numbers in the tests do not move when designers
// retune the content.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/Prefab.h"
#include "engine/SceneManager.h"
#include "game/services/CrossPromo.h"
#include "game/state/Manager.h"
#include "game/state/Vehicles.h"
#include "game/state/Worlds.h"
#include "game/ui/LevelUp.h"
#include "game/ui/Loading.h"
#include "game/ui/Register.h"
#include "game/ui/Video.h"
#include "platform/Device.h"
#include "tests/game/GameRun.h"
#include "tests/support/Harness.h"
#include "tests/support/Localization.h"

namespace screens_test {

using namespace game::state;

// Answers each request when the test says so.
class ScriptedVideos : public game::ui::IVideoService {
 public:
  struct Request {
    game::ui::Video::Placement placement;
    game::ui::VideoCallback callback;
  };
  std::vector<Request> requests;

  void ShowVideo(game::ui::Video::Placement placement, game::ui::VideoCallback callback) override {
    requests.push_back({placement, std::move(callback)});
  }
  // Finishes the oldest pending request.
  void Answer(game::ui::Result result) {
    ASSERT_FALSE(requests.empty()) << "no video was asked for";
    auto callback = std::move(requests.front().callback);
    requests.erase(requests.begin());
    callback(result);
  }
};

class Screens : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Application::SetResourcesPath(ROADSIDE_CONTENT_DIR "/resources");
    previousSink = engine::Debug::SetSink([this](engine::LogType type, std::string_view line) {
      if (type == engine::LogType::Error) errors.emplace_back(line);
    });
    auto worlds = WorldsConfig::FromJson(R"({"units": [
        {"id": 1, "name": "world_prairie", "icon": "Worlds/Prairie", "price": 0, "defaultFactor": 1,
         "wheelParticleColor": "#FFFFFF", "levelUpOffset": [0, 10]},
        {"id": 2, "name": "world_desert", "icon": "Worlds/Desert", "price": 1000000, "defaultFactor": 1,
         "wheelParticleColor": "#FFFFFF", "levelUpOffset": [0, 0]}]})");
    ASSERT_TRUE(worlds) << worlds.Reason();
    WorldsConfig::SetInstance(std::move(*worlds));
    auto vehicles = VehiclesConfig::FromJson(
        R"({"colors": ["#FF0000"], "units": [{"name": "car", "model": "m", "color": "#FFFFFF", "analyticsId": 1}]})");
    ASSERT_TRUE(vehicles) << vehicles.Reason();
    VehiclesConfig::SetInstance(std::move(*vehicles));
    ASSERT_NE(testing_support::StartLocalization(), nullptr);
    game::ui::RegisterComponents();
    // The interface's cross-promotion place is the services bridge's component.
    game::services::CrossPromo::RegisterComponent();
    ASSERT_TRUE(game::ui::LoadTemplates());
    links.levelUp = &game::ui::LevelUp::Link();
    links.loading = &game::ui::Loading::Link();
    Manager::SetLinks(links);
    game::ui::Videos::SetService(&videos);
    engine::SceneManager::SetLoader(
        [this](int index) {
          if (index != 1) return true;
          engine::GameObject::Create("Manager")->AddComponent<Manager>();
          interface = engine::Prefabs::InstantiateTemplate("UI/GameInterface");
          return interface != nullptr;
        },
        2);
  }

  void TearDown() override {
    game::ui::Videos::SetService(nullptr);
    engine::Debug::SetSink(previousSink);
  }

  // Builds the world scene; state set before this is what the screens are created with.
  void Enter() {
    ASSERT_TRUE(engine::SceneManager::LoadSceneImmediate(1));
    ASSERT_NE(interface, nullptr);
    harness.Step();  // first frame: Start of every component
  }

  engine::GameObject* Find(const std::string& path) const {
    engine::GameObject* object = interface->FindChild(path);
    EXPECT_NE(object, nullptr) << "no object at " << path;
    return object;
  }
  template <class T>
  T* Get(const std::string& path) const {
    engine::GameObject* object = Find(path);
    return object ? object->GetComponent<T>() : nullptr;
  }
  std::string TextAt(const std::string& path) const {
    auto* text = Get<engine::Text>(path);
    return text ? text->text : "<no text>";
  }

  // Pays until the bar is full, then waits for the popup to open and finish its reveal.
  void CompleteLevel() {
    while (Manager::Level().Value() >= Manager::TargetLevel())
      Manager::Charge();
    ASSERT_TRUE(harness.StepUntil([] { return game::ui::LevelUp::IsActive(); }, 120));
    harness.StepSeconds(1.0);
  }

  ScriptedVideos videos;
  ManagerLinks links;
  engine::Debug::Sink previousSink;
  std::vector<std::string> errors;
  engine::GameObject* interface = nullptr;
  // The run the program's context would own, before the harness so it outlives the scene.
  game_tests::GameRun run;
  platform::DeviceRun device;  // installed by the cases that need a device
  testing_support::Harness harness;
};

}  // namespace screens_test
