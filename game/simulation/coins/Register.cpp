/*
 * Connects the coin components to the template loader: each registered factory adds its component
 * to the object being built and copies the JSON fields into it. Plain values fall back to the
 * component's own defaults, while references to other objects are linked through the context. The
 * pools build their coins in Awake, so model and size have to be set before that runs.
 */
#include "game/simulation/coins/Register.h"

#include "engine/Numbers.h"
#include "engine/Prefab.h"
#include "game/simulation/coins/CoinPile.h"
#include "game/simulation/coins/CoinPool.h"
#include "game/simulation/coins/Coins.h"
#include "game/simulation/coins/Counter.h"
#include "game/simulation/coins/RewardAnimation.h"
#include "game/ui/toolkit/PrefabFields.h"

namespace game::simulation {

using nlohmann::json;
namespace prefab = ui::prefab;

namespace {
// Pools build their coins up front; this is far more than a screen can show.
int ReadSize(const json& j, int fallback) {
  // The lower bound keeps a negative size out, and the upper one limits how many objects a single
  // Awake instantiates.
  return engine::ReadNumber(j, "size", fallback, 0, 10000);
}
}  // namespace

void RegisterCoinComponents() {
  engine::Prefabs::RegisterComponent(
      "Coins", [](engine::GameObject& go, const json&, engine::PrefabContext&) { go.AddComponent<Coins>(); });
  engine::Prefabs::RegisterComponent("CoinPile",
                                     [](engine::GameObject& go, const json& j, engine::PrefabContext&) {
                                       auto* pile = go.AddComponent<CoinPile>();
                                       // An absent key keeps the default, but a value of the wrong
                                       // type makes the JSON library throw, so a number given as
                                       // the model is an error and not a fallback.
                                       pile->model = j.value("model", pile->model);
                                       pile->size = ReadSize(j, pile->size);
                                     });
  engine::Prefabs::RegisterComponent("CoinPool",
                                     [](engine::GameObject& go, const json& j, engine::PrefabContext& ctx) {
                                       auto* pool = go.AddComponent<CoinPool>();
                                       pool->model = j.value("model", pool->model);
                                       pool->size = ReadSize(j, pool->size);
                                       // CoinPool uses the name only while target is empty, so an
                                       // icon outside this template can still be found later.
                                       pool->targetName = j.value("targetName", pool->targetName);
                                       prefab::LinkObject(ctx, j, "target", pool->target);
                                       prefab::Link(ctx, j, "gameCamera", pool->gameCamera);
                                       prefab::Link(ctx, j, "uiCamera", pool->uiCamera);
                                       prefab::ReadCurve(j, "popCurve", pool->popCurve);
                                     });
  engine::Prefabs::RegisterComponent("RewardAnimation",
                                     [](engine::GameObject& go, const json& j, engine::PrefabContext& ctx) {
                                       auto* animation = go.AddComponent<RewardAnimation>();
                                       animation->model = j.value("model", animation->model);
                                       animation->size = ReadSize(j, animation->size);
                                       // Without a target the coins shrink to size and then wait
                                       // at the source, still counted as animating.
                                       prefab::Link(ctx, j, "target", animation->target);
                                     });
  engine::Prefabs::RegisterComponent(
      "Counter", [](engine::GameObject& go, const json& j, engine::PrefabContext& ctx) {
        auto* counter = go.AddComponent<Counter>();
        counter->repeatablePop = j.value("repeatablePop", counter->repeatablePop);
        // The pop settings belong to the Pop base class, so the counter itself is handed over to
        // be filled.
        prefab::ReadPop(j, *counter);
        prefab::Link(ctx, j, "label", counter->label);
      });
}

}  // namespace game::simulation
