#pragma once
// Sits between the consent service and the two stores: the configured ordinary store (by type
// name, through the type registry) for every type but the advertising identifier, and the first
// registered platform store for the advertising identifier. A missing store leaves its statuses
// Unknown, with a logged line. Main thread only.
#include <memory>
#include <string>

#include "engine/Event.h"
#include "framework/privacy/ConsentStatusData.h"

namespace framework::privacy {

class ConsentStatusController final : public IConsentStatusData {
 public:
  explicit ConsentStatusController(const std::string& consentStatusDataTypeName);
  ~ConsentStatusController() override;

  engine::Task<> WaitForInitialization() override;
  ConsentStatus GetConsentStatus(ConsentType type) override;
  void SetConsentStatus(ConsentType type, ConsentStatus status) override;
  engine::Task<bool> SaveConsentStatuses() override;

  // Raised for the advertising identifier when the device's answer changes its status.
  engine::Event<ConsentType, ConsentStatus> ConsentStatusChanged;

  // Ends the stores' pending work (tear-down): whoever waits for initialisation is let go.
  void Cancel();

  bool HasConsentStatusData() const { return consentStatusData_ != nullptr; }
  bool HasAdvertisingIdentifierStatusData() const { return advertisingIdentifierStatusData_ != nullptr; }

 private:
  std::shared_ptr<IConsentStatusData> consentStatusData_;
  std::shared_ptr<IAdvertisingIdentifierStatusData> advertisingIdentifierStatusData_;
  engine::Subscription forward_ = 0;
};

}  // namespace framework::privacy
