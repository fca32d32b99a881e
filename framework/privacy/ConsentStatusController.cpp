/*
 * Routes each status call by type: the advertising identifier goes to the platform store,
 * everything else to the ordinary one. Either store may be null, and each call then falls back to
 * Unknown, to doing nothing or to false. Changes in the platform store are forwarded through
 * ConsentStatusChanged; writes to the ordinary store raise no event here.
 */
#include "framework/privacy/ConsentStatusController.h"

#include "framework/core/Core.h"
#include "framework/logging/Log.h"

namespace framework::privacy {

using logging::Log;

ConsentStatusController::ConsentStatusController(const std::string& consentStatusDataTypeName) {
  auto& types = core::Core::Types();
  consentStatusData_ = types.Create<IConsentStatusData>(consentStatusDataTypeName);
  if (!consentStatusData_) {
    Log::ErrorFormat("{0} could not create instance of '{1}'. Consent statuses won't be saved. Check '{2}'",
                     "ConsentStatusController", consentStatusDataTypeName, "ConsentConfigNode");
  }
  const auto platformStores = types.ImplementationsOf<IAdvertisingIdentifierStatusData>();
  if (!platformStores.empty())
    advertisingIdentifierStatusData_ = types.Create<IAdvertisingIdentifierStatusData>(platformStores.front());
  if (!advertisingIdentifierStatusData_) {
    Log::WarningFormat(
        "{0} could not find implementation of '{1}' for current platform. Status of AdvertisingIdentifier "
        "consent "
        "will stay Unknown.",
        "ConsentStatusController", "IAdvertisingIdentifierStatusData");
    return;
  }
  forward_ = advertisingIdentifierStatusData_->ConsentStatusChanged.Add([this](ConsentStatus status) {
    ConsentStatusChanged.Invoke(ConsentType::AdvertisingIdentifier, status);
  });
  // Started only after the handler is attached, so a change announced during the start isn't
  // missed. Stores of another class are used as created.
  if (auto platform = std::dynamic_pointer_cast<PlatformAdvertisingIdentifierStatusData>(
          advertisingIdentifierStatusData_))
    platform->Start();
}

ConsentStatusController::~ConsentStatusController() {
  // The handler captures this, and the store is shared, so it can outlive the controller while a
  // wait still holds it. Leaving the handler attached would then call into a destroyed object.
  if (advertisingIdentifierStatusData_)
    advertisingIdentifierStatusData_->ConsentStatusChanged.Remove(forward_);
}

void ConsentStatusController::Cancel() {
  if (auto platform = std::dynamic_pointer_cast<PlatformAdvertisingIdentifierStatusData>(
          advertisingIdentifierStatusData_))
    platform->Cancel();
}

engine::Task<> ConsentStatusController::WaitForInitialization() {
  // Hold the stores: the controller may be dropped while this waits.
  auto platform = advertisingIdentifierStatusData_;
  auto ordinary = consentStatusData_;
  // The waits run one after the other, so the caller resumes only when both stores are ready.
  if (platform) co_await platform->WaitForInitialization();
  if (ordinary) co_await ordinary->WaitForInitialization();
}

ConsentStatus ConsentStatusController::GetConsentStatus(ConsentType type) {
  if (type == ConsentType::AdvertisingIdentifier)
    return advertisingIdentifierStatusData_ ? advertisingIdentifierStatusData_->GetConsentStatus()
                                            : ConsentStatus::Unknown;
  return consentStatusData_ ? consentStatusData_->GetConsentStatus(type) : ConsentStatus::Unknown;
}

void ConsentStatusController::SetConsentStatus(ConsentType type, ConsentStatus status) {
  if (type == ConsentType::AdvertisingIdentifier) {
    // Passed on even though the store may refuse it; callers that need to know must read the
    // status back.
    if (advertisingIdentifierStatusData_) advertisingIdentifierStatusData_->SetConsentStatus(status);
    return;
  }
  if (consentStatusData_) consentStatusData_->SetConsentStatus(type, status);
}

engine::Task<bool> ConsentStatusController::SaveConsentStatuses() {
  // Only the ordinary store is saved. The local copy keeps it alive until the save ends.
  auto ordinary = consentStatusData_;
  if (!ordinary) co_return false;
  co_return co_await ordinary->SaveConsentStatuses();
}

}  // namespace framework::privacy
