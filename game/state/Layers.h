#pragma once
// Engine lookups the game needs by name.
#include <string_view>

namespace game::state {

class Layers {
 public:
  // The engine draws every object on one layer, the default one, whose index is 0.
  static constexpr int Default = 0;
};

class Properties {
 public:
  // The engine's materials address their float properties by name, so the name is the id.
  static constexpr std::string_view Intensity = "_Intensity";
};

}  // namespace game::state
