/*
 * Translates the framework's consent service into the facade's own three answers and passes its
 * status changes on through one event. The service is looked up for each question and no pointer
 * to it is kept for use, so its absence reads as Unknown. Hook and Unhook tie the change
 * subscription to the framework's start and tear-down, so the link can be made before the service
 * exists.
 */
#include "sdk/Consent.h"

#include <stdexcept>

#include "framework/core/Core.h"
#include "framework/privacy/IConsentService.h"

namespace sdk {

using framework::core::Core;
using framework::privacy::ConsentStatus;
using framework::privacy::ConsentType;
using framework::privacy::IConsentService;

namespace {
IConsentService* Service() {
  return Core::GetService<IConsentService>();
}

// A missing service and any status other than granted or denied both give Unknown, so "not asked
// yet" is never taken for a refusal.
ConsentAnswer StatusOf(ConsentType type) {
  IConsentService* service = Service();
  if (!service) return ConsentAnswer::Unknown;
  switch (service->GetConsentStatus(type)) {
    case ConsentStatus::Granted:
      return ConsentAnswer::Granted;
    case ConsentStatus::Denied:
      return ConsentAnswer::Denied;
    default:
      return ConsentAnswer::Unknown;
  }
}
}  // namespace

// The first Hook catches a service that is already running; the start event catches one that comes
// later or after a restart. If both find the same service, the second does nothing.
ConsentLink::ConsentLink() {
  Hook();
  started_ = Core::InitializationSucceeded.Add([this] { Hook(); });
  stopping_ = Core::WillDeinitialize.Add([this] { Unhook(); });
}

// The framework's events would otherwise keep handlers that point to a destroyed link.
ConsentLink::~ConsentLink() {
  Unhook();
  Core::InitializationSucceeded.Remove(started_);
  Core::WillDeinitialize.Remove(stopping_);
}

void ConsentLink::Hook() {
  IConsentService* service = Service();
  // Hooking the same service twice would raise changed_ twice for one status change.
  if (!service || hooked_ == service) return;
  Unhook();
  hooked_ = service;
  hookId_ = service->ConsentStatusChanged.Add([this](ConsentType, ConsentStatus) { changed_.Invoke(); });
}

// hooked_ is only compared and never dereferenced, because the service it names may be gone.
// Unless the registry still returns that same service, the subscription is just forgotten.
void ConsentLink::Unhook() {
  if (!hooked_) return;
  // The service is still alive when the framework announces its tear-down.
  if (IConsentService* service = Service(); service == hooked_) service->ConsentStatusChanged.Remove(hookId_);
  hooked_ = nullptr;
  hookId_ = 0;
}

bool ConsentLink::ServiceAvailable() const {
  return Service() != nullptr;
}
ConsentAnswer ConsentLink::PrivacyPolicy() const {
  return StatusOf(ConsentType::PrivacyPolicy);
}
ConsentAnswer ConsentLink::Analytics() const {
  return StatusOf(ConsentType::Analytics);
}
ConsentAnswer ConsentLink::AdvertisingIdentifier() const {
  return StatusOf(ConsentType::AdvertisingIdentifier);
}

// Asks for both consents in one request. A missing service or an error text in the result becomes
// an exception, so the caller must be ready to catch; a refusal is read afterwards from the
// status.
engine::Task<> ConsentLink::AskPrivacyPolicyAndAnalytics() {
  IConsentService* service = Service();
  if (!service) throw std::runtime_error("There is no consent service");
  auto result = co_await service->AskForConsentAsync(ConsentType::PrivacyPolicy | ConsentType::Analytics);
  if (!result.Error().empty()) throw std::runtime_error(result.Error());
}

// Here an error text in the result is not turned into an exception; the outcome is read through
// AdvertisingIdentifier().
engine::Task<> ConsentLink::AskAdvertisingIdentifier() {
  IConsentService* service = Service();
  if (!service) throw std::runtime_error("There is no consent service");
  co_await service->AskForConsentAsync(ConsentType::AdvertisingIdentifier);
}

}  // namespace sdk
