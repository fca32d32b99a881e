#pragma once
// What the report says about consent: each consent type's status and the simulated second it was
// answered in this run (null when it was answered in an earlier run or not at all), and how many
// times the privacy popup was shown. Main thread only.
#include <array>
#include <nlohmann/json.hpp>
#include <optional>

#include "engine/Event.h"
#include "platform/Device.h"

namespace app {

class ConsentRecord {
 public:
  // Starts listening to the consent service, when there is one.
  void Attach();
  void Detach();
  // The report's "consent": "statuses" (each type's "status" and "answered_second") and
  // "privacy_popup_shown", the device's count.
  nlohmann::json ToJson(const platform::DeviceRun& device) const;

 private:
  std::array<std::optional<double>, 5> answeredAt_{};
  engine::Subscription subscription_ = 0;
  bool attached_ = false;
};

}  // namespace app
