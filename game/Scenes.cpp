#include "game/Scenes.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/Prefab.h"
#include "engine/SceneManager.h"
#include "game/ContentUpdates.h"
#include "game/services/CrossPromo.h"
#include "game/services/Services.h"
#include "game/simulation/Links.h"
#include "game/simulation/Pump.h"
#include "game/simulation/Register.h"
#include "game/simulation/VehicleSpawner.h"
#include "game/simulation/coins/CoinPool.h"
#include "game/state/ConfigJson.h"
#include "game/state/Manager.h"
#include "game/state/Pumps.h"
#include "game/state/Vehicles.h"
#include "game/state/Worlds.h"
#include "game/ui/Boosters.h"
#include "game/ui/CameraViews.h"
#include "game/ui/LevelUp.h"
#include "game/ui/Loading.h"
#include "game/ui/Register.h"
#include "game/ui/SmallScreens.h"

namespace game {
namespace {

using nlohmann::json;

// The station's own template files; the interface and the coins load theirs (ui::LoadTemplates).
constexpr const char* kTemplateFiles[] = {"Prefabs/Vehicles.json", "Prefabs/Station.json"};

// Paying vehicles fly their coins through the scene's coin pool, when the scene has one.
class SceneCoinPool final : public simulation::ICoinPool {
 public:
  void Show(const glm::vec3& position, int count) override {
    if (simulation::CoinPool* pool = simulation::CoinPool::Instance()) pool->Show(position, count);
  }
};

bool& ContentLoaded() {
  static bool loaded = false;
  return loaded;
}

void RegisterSceneComponents() {
  engine::Prefabs::RegisterComponent(
      "Manager", [](engine::GameObject& go, const json& j, engine::PrefabContext& ctx) {
        auto* manager = go.AddComponent<state::Manager>();
        std::vector<std::string> paths;
        if (auto it = j.find("spawners"); it != j.end())
          for (const json& path : *it)
            paths.push_back(path.get<std::string>());
        ctx.Later([manager, &ctx, paths] {
          for (const std::string& path : paths) {
            engine::GameObject* object = ctx.Find(path);
            if (!object) continue;
            if (auto* spawner = object->GetComponent<simulation::VehicleSpawner>()) {
              manager->spawners.push_back(spawner);
            } else {
              ctx.Fail("'" + path + "' is not a VehicleSpawner");
            }
          }
        });
      });

  // The start-up scene's loader under its older name.
  engine::Prefabs::RegisterComponent("StartUp",
                                     [](engine::GameObject& go, const json&, engine::PrefabContext&) {
                                       go.AddComponent<ui::SceneLoader>();
                                     });

  // A place in a scene where another template goes when it exists (the interface, which is built
  // elsewhere): the scene still loads, without it, when it does not.
  engine::Prefabs::RegisterComponent(
      "PrefabSlot", [](engine::GameObject& go, const json& j, engine::PrefabContext&) {
        const std::string name = j.value("prefab", std::string());
        if (name.empty() || !engine::Prefabs::FindTemplate(name)) {
          engine::Debug::Log("'" + go.Name() + "' stays empty: there is no template '" + name + "'");
          return;
        }
        engine::Prefabs::InstantiateTemplate(name, &go);
      });

  services::CrossPromo::RegisterComponent();
}

}  // namespace

void RegisterComponents() {
  simulation::RegisterComponents();
  ui::RegisterComponents();
  RegisterSceneComponents();
  // The manager reaches the screens of whatever scene is loaded, the cross-promotion placement
  // included.
  state::ManagerLinks managerLinks;
  managerLinks.levelUp = &ui::LevelUp::Link();
  managerLinks.rateUs = &ui::RateUs::Link();
  managerLinks.boosterButtons = &ui::BoosterButton::Link();
  managerLinks.loading = &ui::Loading::Link();
  // The services bridge paces interstitials, schedules the rating prompt and brings the remote
  // configuration.
  managerLinks.services = &services::Services::ManagerLink();
  managerLinks.remoteConfig = &services::Services::RemoteConfigLink();
  managerLinks.crossPromo = &services::CrossPromo::Link();
  state::Manager::SetLinks(managerLinks);
  static SceneCoinPool coinPool;
  simulation::Links links = simulation::GetLinks();
  links.coinPool = &coinPool;
  links.camera = &ui::Camera::Link();
  links.particlesPool = &ui::ParticlesPool::Link();
  simulation::SetLinks(links);
}

void ForgetContent() {
  state::WorldsConfig::SetInstance(nullptr);
  state::VehiclesConfig::SetInstance(nullptr);
  state::PumpsConfig::SetInstance(nullptr);
  ContentLoaded() = false;
}

bool LoadContent() {
  bool ok = true;
  if (auto materials = state::config_json::LoadMaterials("Materials.json"); !materials) {
    engine::Debug::LogError(materials.Reason());
    ok = false;
  }

  for (const char* file : kTemplateFiles)
    ok = engine::Prefabs::LoadTemplates(file) && ok;
  ok = ui::LoadTemplates() && ok;
  ContentLoaded() = true;
  return ok;
}

bool LoadScene(int index) {
  if (!ContentLoaded()) LoadContent();
  // The start-up scene is where content that came after the build is taken in.
  if (index == 0) ContentUpdates::Begin();
  const std::string name = "Scenes/Scene" + std::to_string(index) + ".json";
  auto text = engine::Application::LoadResource(name);
  if (!text) {
    engine::Debug::LogError("Scene file " + name + " is missing");
    return false;
  }
  auto scene = state::config_json::ParseObject(*text);
  if (!scene) {
    engine::Debug::LogError("Scene file " + name + " " + scene.Reason());
    return false;
  }
  return engine::Prefabs::Instantiate(*scene) != nullptr;
}

int SceneCount() {
  return 1 + static_cast<int>(state::WorldsConfig::Instance().units.size());
}

// A manager that has spawners to release vehicles, and the pump that is built from the start (the one
// whose id is the lowest Pumps level), or no vehicle could ever be served and the station would earn
// nothing.
engine::Result<> InspectWorldScene(engine::GameObject& root) {
  auto* manager = root.GetComponentInChildren<state::Manager>(true);
  if (!manager) return engine::Fail("there is no Manager");
  if (manager->spawners.empty()) return engine::Fail("the Manager has no spawners");
  std::vector<simulation::Pump*> pumps;
  root.GetComponentsInChildren<simulation::Pump>(pumps, true);
  std::vector<int> ids;
  for (const simulation::Pump* pump : pumps) {
    if (std::find(ids.begin(), ids.end(), pump->id) != ids.end())
      return engine::Fail("two pumps have the id " + std::to_string(pump->id));
    ids.push_back(pump->id);
  }
  if (std::find(ids.begin(), ids.end(), state::WorldData::MinParameter) == ids.end())
    return engine::Fail("no pump has the id " + std::to_string(state::WorldData::MinParameter) +
                        ", the one built from the start");
  return {};
}

engine::Result<> CheckContent() {
  using engine::Fail;
  // The records log their own error when they cannot be read and then stand empty.
  if (state::WorldsConfig::Instance().units.empty())
    return Fail(std::string(state::WorldsConfig::ResourceName) + " has no worlds (see the error above)");
  if (state::VehiclesConfig::Instance().colors.empty())
    return Fail(std::string(state::VehiclesConfig::ResourceName) +
                " has no vehicle types (see the error above)");
  if (state::PumpsConfig::Instance().rarities.empty())
    return Fail(std::string(state::PumpsConfig::ResourceName) +
                " has no pump rarities (see the error above)");
  if (!LoadContent()) return Fail("a material or template file is missing or invalid (see the error above)");
  for (const auto& vehicle : state::VehiclesConfig::Instance().units)
    if (!engine::Prefabs::FindTemplate(vehicle->model))
      return Fail(std::string(state::VehiclesConfig::ResourceName) + ": vehicle \"" + vehicle->name +
                  "\" has the model \"" + vehicle->model + "\", which no template file defines");
  // Templates that scenes build later (vehicles, effects, coins) must build as well as the scenes.
  for (const std::string& name : engine::Prefabs::TemplateNames())
    if (auto built = engine::Prefabs::Check(*engine::Prefabs::FindTemplate(name)); !built)
      return Fail("the template \"" + name + "\": " + built.Reason());
  for (int index = 0; index < SceneCount(); ++index) {
    const std::string name = "Scenes/Scene" + std::to_string(index) + ".json";
    auto text = engine::Application::LoadResource(name);
    if (!text) return Fail(name + " is missing");
    auto scene = state::config_json::ParseObject(*text);
    if (!scene) return Fail(name + " " + scene.Reason());
    auto built =
        engine::Prefabs::Check(*scene, index >= 1 ? InspectWorldScene : engine::Prefabs::Inspector());
    if (!built) return Fail(name + ": " + built.Reason());
  }
  return {};
}

}  // namespace game
