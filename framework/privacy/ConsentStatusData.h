#pragma once
// Where consent statuses live. The ordinary types go to a configurable store (the preferences
// store here); the advertising-identifier consent is not chosen in the game but follows the
// device's advertising-tracking setting, read through a platform store. Main thread only.
//
// Preferences keys: "consent_status_" + the type's name ("consent_status_Analytics"), value the
// ConsentStatus number. A value outside 0–2 (a damaged or edited file) reads as Unknown, so a
// corrupt store can never grant what the player did not grant.
#include <memory>
#include <string>
#include <string_view>

#include "engine/Event.h"
#include "engine/Task.h"
#include "framework/privacy/ConsentTypes.h"
#include "framework/privacy/IConsentView.h"
#include "framework/privacy/Signal.h"

namespace framework::privacy {

class ConsentStatusDataUtility {
 public:
  static std::string GetConsentStatusPrefKey(ConsentType type);
};

// An ordinary store.
class IConsentStatusData {
 public:
  static constexpr std::string_view TypeName = "framework.privacy.IConsentStatusData";
  virtual ~IConsentStatusData() = default;
  virtual engine::Task<> WaitForInitialization() = 0;
  virtual ConsentStatus GetConsentStatus(ConsentType type) = 0;
  virtual void SetConsentStatus(ConsentType type, ConsentStatus status) = 0;
  virtual engine::Task<bool> SaveConsentStatuses() = 0;
};

// The platform's advertising-identifier status.
class IAdvertisingIdentifierStatusData {
 public:
  static constexpr std::string_view TypeName = "framework.privacy.IAdvertisingIdentifierStatusData";
  virtual ~IAdvertisingIdentifierStatusData() = default;
  virtual engine::Task<> WaitForInitialization() = 0;
  virtual ConsentStatus GetConsentStatus() = 0;
  virtual void SetConsentStatus(ConsentStatus status) = 0;
  engine::Event<ConsentStatus> ConsentStatusChanged;
};

// The preferences store: reads and writes the engine's preferences directly. A save writes the
// whole store to the disk before it answers (true once the answers are there): the store's own
// flush comes up to a second later, and a run killed in that second would ask the player again.
class PreferencesConsentStatusData final : public IConsentStatusData {
 public:
  static constexpr std::string_view TypeName = "framework.privacy.PreferencesConsentStatusData";
  engine::Task<> WaitForInitialization() override;
  ConsentStatus GetConsentStatus(ConsentType type) override;
  void SetConsentStatus(ConsentType type, ConsentStatus status) override;
  engine::Task<bool> SaveConsentStatuses() override;
};

// The advertising-identifier status from the device (platform::AdvertisingIdentifier): Granted
// when tracking is enabled, Denied when it is not or when the device cannot answer. A request
// that gets no answer within the device's time-out ends as "cannot answer" (Denied), so nothing
// waiting on the status waits forever; an answer after that counts for nothing. A new status is
// stored and announced one tick after the device's answer (or refusal), then the request's wait ends.
class PlatformAdvertisingIdentifierStatusData final
    : public IAdvertisingIdentifierStatusData,
      public std::enable_shared_from_this<PlatformAdvertisingIdentifierStatusData> {
 public:
  static constexpr std::string_view TypeName = "framework.privacy.PlatformAdvertisingIdentifierStatusData";

  // Construction does not start the request: the status controller calls Start() once it holds
  // the store, since callbacks keep only a weak reference to it.
  void Start() { RequestAdvertisingIdentifier(); }
  // Ends a pending request without an answer (tear-down), so nothing keeps waiting on it.
  void Cancel();

  engine::Task<> WaitForInitialization() override;
  ConsentStatus GetConsentStatus() override;
  void SetConsentStatus(ConsentStatus status) override;

 private:
  void RequestAdvertisingIdentifier();
  void OnAnswer(std::uint64_t request, bool trackingEnabled);
  void OnCannotAnswer(std::uint64_t request);
  void Store(ConsentStatus status);
  // Raises the change one tick later, then completes the request's signal.
  void Announce(ConsentStatus status, std::shared_ptr<Signal> signal, bool answered);
  ConsentStatus GetStoredOrUnknown() const;
  static constexpr std::string_view Key = "consent_status_AdvertisingIdentifier";

  std::shared_ptr<Signal> askingForAdvertisingIdentifier_;
  bool receivedCallback_ = false;
  std::uint64_t request_ = 0;  // the request whose answer counts
};

// The advertising-identifier consent view: shows nothing and reports the states it was given,
// since the status follows the device setting.
class AdvertisingIdentifierConsentView final : public IConsentView {
 public:
  static constexpr std::string_view TypeName = "framework.privacy.AdvertisingIdentifierConsentView";
  ConsentType SupportedConsentTypes() const override { return ConsentType::AdvertisingIdentifier; }
  engine::Task<ConsentViewResult> Show(std::vector<ConsentState> states) override;
};

}  // namespace framework::privacy
