#pragma once
// Adds the coin components to the template factories (engine::Prefabs), so content can place them:
//   {"type": "Coins"}                                   the coin counter (shows on the first Text under it)
//   {"type": "CoinPile", "model": "Coins/PileCoin", "size": 40}
//   {"type": "CoinPool", "model": "Coins/FlyingCoin", "size": 30, "target": "CoinIcon",
//    "gameCamera": "Camera", "popCurve": "coinPop"}    target: a path in the template, or else
//                                                       "targetName", an object found by name later
//   {"type": "RewardAnimation", "model": "UI/RewardCoin", "size": 20, "target": "TopBar/Coins/Icon"}
//   {"type": "Counter", "label": "Text", "repeatablePop": false, "style": "badge"}
// Called by game::ui::RegisterComponents from the composition root. Main thread only.

namespace game::simulation {

void RegisterCoinComponents();

}  // namespace game::simulation
