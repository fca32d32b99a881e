#pragma once
// The station simulation's component types for prefab and scene files: "Vehicle", "VehicleSpawner",
// "Pump", "Wheel" and "Chair". Object references are paths; a path is looked up under the
// component's own object first and then from the root of the tree being built, so a template's
// references work both alone and inside a scene. Called once by the game's composition root.
namespace game::simulation {

void RegisterComponents();

}  // namespace game::simulation
