/*
 * Lets prefabs build the station's components from JSON. Each registered function adds its
 * component to the object being loaded, then fills the editor data from the fields. References to
 * objects are looked up by path at once, while references to components wait in context.Later,
 * since the wanted component may not have been added yet. A missing object or component is
 * recorded in the context instead of stopping the function, so pointers can stay null.
 */
#include "game/simulation/Register.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/Numbers.h"
#include "engine/Physics.h"
#include "engine/Prefab.h"
#include "game/simulation/Chair.h"
#include "game/simulation/Pump.h"
#include "game/simulation/Vehicle.h"
#include "game/simulation/VehicleSpawner.h"
#include "game/simulation/Wheel.h"
#include "game/state/Worlds.h"

namespace game::simulation {
namespace {

using engine::GameObject;
using engine::PrefabContext;
using nlohmann::json;

// An empty path or "." means the object itself. Its own children are tried before the whole tree,
// so two pumps that each have a child "body" both get their own.
GameObject* FindObject(GameObject& self, const std::string& path, PrefabContext& context) {
  if (path.empty() || path == ".") return &self;
  if (GameObject* child = self.FindChild(path)) return child;
  return context.Find(path);  // records an error when the tree has no such object
}

// The object a field names, or null when the field is absent.
GameObject* ObjectField(GameObject& self, const json& fields, const char* key, PrefabContext& context) {
  // An absent field and an explicit null both count as "not set" and record no error; a value that
  // isn't a string makes get throw.
  auto it = fields.find(key);
  if (it == fields.end() || it->is_null()) return nullptr;
  return FindObject(self, it->get<std::string>(), context);
}

std::vector<GameObject*> ObjectList(GameObject& self, const json& fields, const char* key,
                                    PrefabContext& context) {
  // Each path keeps its position, found or not: in ["a", "b", "c"], c stays at index 2 even when b
  // is missing. Pump takes the order of its upgrades from these indices.
  std::vector<GameObject*> objects;
  if (auto it = fields.find(key); it != fields.end())
    for (const json& path : *it)
      objects.push_back(FindObject(self, path.get<std::string>(), context));
  return objects;
}

// A component of another object of the tree, resolved once every component exists.
template <class T>
void ComponentField(GameObject& self, const json& fields, const char* key, PrefabContext& context, T*& target,
                    const char* what) {
  GameObject* object = ObjectField(self, fields, key, context);
  if (!object) return;
  // The callback writes through references to the component's field and to the context, so both
  // must still be alive when it runs. The owner's name is copied for the message.
  context.Later([object, &target, &context, what, owner = self.Name()] {
    target = object->GetComponent<T>();
    if (!target) context.Fail("'" + object->Name() + "' (named by '" + owner + "') has no " + what);
  });
}

void Require(const GameObject* object, const GameObject& self, const char* what, PrefabContext& context) {
  if (!object) context.Fail(std::string(what) + " of '" + self.Name() + "' is missing");
}

}  // namespace

void RegisterComponents() {
  engine::Prefabs::RegisterComponent("Vehicle", [](GameObject& go, const json& j, PrefabContext& ctx) {
    auto* vehicle = go.AddComponent<Vehicle>();
    vehicle->body = ObjectField(go, j, "body", ctx);
    vehicle->wheelObjects = ObjectList(go, j, "wheelObjects", ctx);
  });

  engine::Prefabs::RegisterComponent("VehicleSpawner", [](GameObject& go, const json& j, PrefabContext& ctx) {
    auto* spawner = go.AddComponent<VehicleSpawner>();
    spawner->refuelPoint = ObjectField(go, j, "refuelPoint", ctx);
    spawner->departurePoint = ObjectField(go, j, "departurePoint", ctx);
    Require(spawner->refuelPoint, go, "The refuelling point", ctx);
    Require(spawner->departurePoint, go, "The departure point", ctx);
    // Each spawner owns this many vehicles; with none it would never release one.
    spawner->instancesCount = engine::ReadNumber(j, "instancesCount", spawner->instancesCount, 1, 1000);
    spawner->followFirstVehicle = j.value("followFirstVehicle", spawner->followFirstVehicle);
    ComponentField(go, j, "pump", ctx, spawner->pump, "Pump");
  });

  engine::Prefabs::RegisterComponent("Pump", [](GameObject& go, const json& j, PrefabContext& ctx) {
    auto* pump = go.AddComponent<Pump>();
    // A pump is built once the Pumps parameter reaches its id.
    pump->id =
        engine::ReadNumber(j, "id", pump->id, state::WorldData::MinParameter, state::WorldData::MaxParameter);
    pump->vehicleSpawners = ObjectList(go, j, "vehicleSpawners", ctx);
    pump->units = ObjectList(go, j, "units", ctx);
    pump->body = ObjectField(go, j, "body", ctx);
    // An empty template name is allowed: Pump then creates no burst and skips playing it.
    pump->dustExplosionModel = j.value("dustExplosionModel", std::string());
    pump->energyExplosionModel = j.value("energyExplosionModel", std::string());
    pump->energyExplosionDelta = engine::ReadNumber(j, "energyExplosionDelta", pump->energyExplosionDelta);
    // Pump::Awake finds the slots to repaint by comparing pointers with this material, so it must
    // be the very instance the renderers hold, not an equal copy. Without a name it stays null and
    // no slot is repainted.
    if (auto name = j.value("rarityMaterial", std::string()); !name.empty())
      pump->rarityMaterial = engine::MaterialLibrary::Get(name);
  });

  engine::Prefabs::RegisterComponent("Wheel", [](GameObject& go, const json& j, PrefabContext& ctx) {
    auto* wheel = go.AddComponent<Wheel>();
    ComponentField(go, j, "collider", ctx, wheel->collider, "WheelCollider");
    if (auto it = j.find("particleEmission"); it != j.end()) {
      wheel->particleEmission.rateOverTime =
          engine::ReadNumber(*it, "rateOverTime", wheel->particleEmission.rateOverTime);
      wheel->particleEmission.rateOverDistance =
          engine::ReadNumber(*it, "rateOverDistance", wheel->particleEmission.rateOverDistance);
    }
  });

  engine::Prefabs::RegisterComponent("Chair", [](GameObject& go, const json& j, PrefabContext& ctx) {
    auto* chair = go.AddComponent<Chair>();
    // Unlike Pump, Chair takes no copy and writes the glow's alpha straight into this material.
    if (auto name = j.value("pipeFire", std::string()); !name.empty())
      chair->pipeFire = engine::MaterialLibrary::Get(name);
    ComponentField(go, j, "smoke", ctx, chair->smoke, "ParticleSystem");
  });
}

}  // namespace game::simulation
