#pragma once
// The game's scenes over the content's resources, with every game component registered and the
// engine's warnings and errors collected.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/SceneManager.h"
#include "game/Scenes.h"
#include "tests/game/GameRun.h"
#include "tests/support/Harness.h"

namespace game_test {

class Scenes : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Application::SetResourcesPath(ROADSIDE_CONTENT_DIR "/resources");
    previousSink = engine::Debug::SetSink([this](engine::LogType type, std::string_view line) {
      if (type != engine::LogType::Log) problems.emplace_back(line);
    });
    game::RegisterComponents();
    engine::SceneManager::SetLoader(game::LoadScene, game::SceneCount());
  }
  void TearDown() override { engine::Debug::SetSink(previousSink); }

  std::vector<std::string> problems;
  engine::Debug::Sink previousSink;
  game_tests::GameRun run;  // the run the program's context would own
  testing_support::Harness harness;
};

}  // namespace game_test
