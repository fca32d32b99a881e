#pragma once
// The game's scenes and the component types of its content files.
//
// Scene 0 is the start-up scene; scene i + 1 shows world i. Each scene is the resource
// "Scenes/Scene<index>.json": one object tree instantiated with engine::Prefabs, after the named
// materials ("Materials.json"), the station's templates ("Prefabs/Vehicles.json",
// "Prefabs/Station.json") and the interface's were loaded once. Main thread only.
#include "engine/GameObject.h"
#include "engine/Result.h"

namespace engine {
class AssetBundle;
}

namespace game {

// Registers every game component type with engine::Prefabs: the station simulation's, the
// interface's, and the scene plumbing of this file ("Manager", "PrefabSlot", and "StartUp", the older
// name of the interface's "SceneLoader"); links the manager to the screens and the station to the
// camera, the reward particles and the coin pool. The composition root calls it once, before the
// first scene.
void RegisterComponents();

// Forgets what was read from a content folder (the worlds, vehicle and pump records with the
// progress they hold, and that the templates were loaded), so the next use reads this run's content
// folder and preferences afresh. The composition root calls it when a run begins.
void ForgetContent();

// Loads the named materials and the templates; done by the first LoadScene when not done before.
// False when a file is missing or malformed (each problem has its own error line).
bool LoadContent();

// Builds scene `index` in the current (emptied) scene; false, with an error line, when the file is
// missing, malformed or names something unknown. Fits engine::SceneManager::SetLoader.
bool LoadScene(int index);

// The start-up scene plus one scene per world.
int SceneCount();

// Checks, before anything is played, that the content can make every scene: the records (worlds,
// vehicle types, pumps), the materials and templates, a template for every vehicle type's model, and
// every template and scene file, each built once without being activated (engine::Prefabs::Check).
// Fails with the first problem, naming the file and what is wrong in it; a run must not start then,
// since a world that cannot be built would be played around with nothing to earn.
engine::Result<> CheckContent();
// Everything CheckContent demands of a shipped world, of a world that arrives later in an asset
// bundle (ContentUpdates.h), before it is offered: the record (the next id, a price no lower than the
// last world's, room for one more), the scene built without waking (a Manager with spawners, the pump
// built from the start), colours that name no shipped material, the emblem, and the world's name in
// every language of the configuration. Loads the bundle's colours (the scene check needs them);
// changes nothing else.
engine::Result<> CheckContent(const engine::AssetBundle& bundle);

// What a world scene needs to be played at all: a Manager with spawners, and the pump that is built
// from the start. An engine::Prefabs::Check inspector.
engine::Result<> InspectWorldScene(engine::GameObject& root);

}  // namespace game
