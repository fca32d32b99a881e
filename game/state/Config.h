#pragma once
// Base of the game's configuration records: designer data loaded from content (JSON under
// Game/ in the resources folder) plus the persistent holders that belong to each record.
namespace game::state {

class Config {
 public:
  Config() = default;
  Config(const Config&) = delete;
  Config& operator=(const Config&) = delete;
  virtual ~Config() = default;
};

}  // namespace game::state
