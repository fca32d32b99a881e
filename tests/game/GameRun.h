#pragma once
// What the program's run context hands the game, for a test: the manager's run, the traffic and the
// screens' counts, in use for the life of this object. Declare it before the harness, so it outlives
// the scene's objects.
#include "game/simulation/Vehicle.h"
#include "game/state/Manager.h"
#include "game/ui/RunStats.h"

namespace game_tests {

struct GameRun {
  GameRun() {
    game::state::Manager::UseRun(&manager);
    game::simulation::Vehicle::UseRun(&traffic);
    game::ui::UseRun(&screens);
  }
  ~GameRun() {
    game::state::Manager::UseRun(nullptr);
    game::simulation::Vehicle::UseRun(nullptr);
    game::ui::UseRun(nullptr);
  }
  GameRun(const GameRun&) = delete;
  GameRun& operator=(const GameRun&) = delete;

  game::state::ManagerRun manager;
  game::simulation::Traffic traffic;
  game::ui::RunStats screens;
};

}  // namespace game_tests
