#pragma once
// Pump looks shared by every pump: the rarity colours, from plain to rarest, and the scale curve of a
// pump part that is revealed or upgraded. Main thread only.
#include <glm/glm.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Result.h"
#include "game/state/Config.h"
#include "game/state/Curve.h"

namespace game::state {

class PumpsConfig : public Config {
 public:
  static constexpr const char* ResourceName = "Game/Pumps.json";

  std::vector<glm::vec4> rarities;
  Curve popCurve;

  int RaritiesCount() const { return static_cast<int>(rarities.size()); }

  // As WorldsConfig::Instance, from ResourceName.
  static PumpsConfig& Instance();
  static void SetInstance(std::unique_ptr<PumpsConfig> config);

  // At least one rarity colour and a pop curve with at least one key.
  static engine::Result<std::unique_ptr<PumpsConfig>> FromJson(std::string_view json);
};

}  // namespace game::state
