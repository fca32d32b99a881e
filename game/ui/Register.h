#pragma once
// The game's interface in templates: adds every component of the interface toolkit, the game's
// screens, the coin components and the localized label to the template factories (engine::Prefabs),
// and loads the interface templates. The composition root calls RegisterComponents once at start-up,
// before any scene is built, and LoadTemplates once the resources folder is set.
//
// Fields of each component type are listed in Register.cpp beside its factory; references to other
// objects are paths inside the same template. Main thread only.

namespace game::ui {

void RegisterComponents();

// Loads the interface and coin templates ("UI/GameInterface", "UI/RewardCoin", "Coins/CoinPile",
// "Coins/CoinPool", …); false, with an error line, when a file is missing or damaged.
bool LoadTemplates();

}  // namespace game::ui
