#pragma once
// The player's privacy consents, as the SDK and the other framework services see them. Reached
// through the service registry: Core::GetService<IConsentService>(). Main thread only.
//
//   auto* consent = Core::GetService<IConsentService>();
//   if (consent->GetConsentStatus(ConsentType::Analytics) == ConsentStatus::Granted) StartAnalytics();
//   ConsentViewResult r = co_await consent->AskForConsentAsync(ConsentType::PrivacyPolicy |
//   ConsentType::Analytics);
//
// Asks run one at a time: an ask made while another is showing its views waits for it to end.
#include <string_view>

#include "engine/Event.h"
#include "engine/Task.h"
#include "framework/privacy/ConsentTypes.h"

namespace framework::privacy {

class IConsentService {
 public:
  static constexpr std::string_view TypeName = "framework.privacy.IConsentService";
  virtual ~IConsentService() = default;

  // The stored status of one single type. A mask, None or All is refused with a warning: Unknown.
  virtual ConsentStatus GetConsentStatus(ConsentType consentType) = 0;
  // Stores the status of every single type in the mask (no event, no save).
  virtual void SetConsentStatus(ConsentType consentType, ConsentStatus consentStatus) = 0;
  // Shows the configured views for the types (and the other types those views ask about), applies
  // what the player chose and answers it; a configuration fault or a view's error is an error result.
  virtual engine::Task<ConsentViewResult> AskForConsentAsync(ConsentType consentType) = 0;
  virtual engine::Task<ConsentViewResult> OpenConsentManagementAsync() = 0;
  // The player changed an answer outside the views (the settings screen): the status of one single
  // type is applied as a view's answer is (stored, written to the disk, announced when it changed).
  // Waits for an ask that is showing its views. A service that cannot change answers this way
  // answers an error.
  virtual engine::Task<ConsentViewResult> ChangeConsentStatusAsync(ConsentType consentType,
                                                                   ConsentStatus consentStatus) {
    co_return ConsentViewResult::FromError("Changing a consent status is not supported.");
  }

  // (type, new status) after a status really changed.
  engine::Event<ConsentType, ConsentStatus> ConsentStatusChanged;
};

}  // namespace framework::privacy
