/*
 * Notes when each consent type changes during the run and turns those times, with the current
 * statuses, into JSON. Attach subscribes to the consent service, whose events fill answeredAt_,
 * where slot i belongs to kConsentTypeValues[i]. ToJson takes the times from there but asks the
 * service afresh for statuses, so it must run while that service is still up.
 */
#include "app/ConsentRecord.h"

#include <cmath>

#include "engine/Time.h"
#include "framework/core/Core.h"
#include "framework/privacy/IConsentService.h"

namespace app {

using framework::privacy::ConsentStatus;
using framework::privacy::ConsentType;
using framework::privacy::IConsentService;
using framework::privacy::kConsentTypeValues;

namespace {
// A type missing from the list yields the list's size, one past its last index, so the result
// needs a bounds check before use.
std::size_t IndexOf(ConsentType type) {
  for (std::size_t i = 0; i < kConsentTypeValues.size(); ++i)
    if (kConsentTypeValues[i] == type) return i;
  return kConsentTypeValues.size();
}
}  // namespace

void ConsentRecord::Attach() {
  auto* consent = framework::core::Core::GetService<IConsentService>();
  if (!consent || attached_) return;
  attached_ = true;
  // The handler captures this, so Detach must come before the record is destroyed. A later change
  // of the same type overwrites the earlier time; 12.34567 s is kept as 12.346.
  subscription_ = consent->ConsentStatusChanged.Add([this](ConsentType type, ConsentStatus) {
    const std::size_t i = IndexOf(type);
    // Milliseconds are plenty, and keep the report free of float noise.
    if (i < answeredAt_.size())
      answeredAt_[i] = std::round(engine::Time::UnscaledTimeAsDouble() * 1000.0) / 1000.0;
  });
}

// Recorded times stay, so ToJson still reports them afterwards.
void ConsentRecord::Detach() {
  if (!attached_) return;
  attached_ = false;
  if (auto* consent = framework::core::Core::GetService<IConsentService>())
    consent->ConsentStatusChanged.Remove(subscription_);
}

nlohmann::json ConsentRecord::ToJson(const platform::DeviceRun& device) const {
  nlohmann::json statuses = nlohmann::json::object();
  auto* consent = framework::core::Core::GetService<IConsentService>();
  for (std::size_t i = 0; i < kConsentTypeValues.size(); ++i) {
    const ConsentType type = kConsentTypeValues[i];
    const ConsentStatus status = consent ? consent->GetConsentStatus(type) : ConsentStatus::Unknown;
    statuses[ToString(type)] = {
        {"status", std::string(ToString(status))},
        {"answered_second", answeredAt_[i] ? nlohmann::json(*answeredAt_[i]) : nlohmann::json()}};
  }
  return {{"statuses", statuses}, {"privacy_popup_shown", device.privacyPopupsShown}};
}

}  // namespace app
