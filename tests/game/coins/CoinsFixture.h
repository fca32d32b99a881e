#pragma once
// Coin components built from the content's templates on the test harness, with the coin factories
// registered the way the composition root registers them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "engine/Application.h"
#include "engine/Prefab.h"
#include "game/ui/Register.h"
#include "tests/game/GameRun.h"
#include "tests/support/Harness.h"

namespace coins_test {

class CoinsScene : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Application::SetResourcesPath(ROADSIDE_CONTENT_DIR "/resources");
    game::ui::RegisterComponents();
    ASSERT_TRUE(game::ui::LoadTemplates());
  }

  // One object with one component of `type` and these fields, at the scene root.
  engine::GameObject* Make(const std::string& type, nlohmann::json fields,
                           const std::string& name = "Object") {
    fields["type"] = type;
    auto* object =
        engine::Prefabs::Instantiate({{"name", name}, {"components", nlohmann::json::array({fields})}});
    EXPECT_NE(object, nullptr) << type;
    return object;
  }

  // The run the program's context would own, before the harness so it outlives the scene.
  game_tests::GameRun run;
  testing_support::Harness harness;
};

}  // namespace coins_test
