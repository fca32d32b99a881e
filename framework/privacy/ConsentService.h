#pragma once
// The framework service that owns the player's privacy consents (IConsentService). It reads the
// "consent" node, keeps the statuses in the configured store through ConsentStatusController,
// asks the player through the configured views (made fresh for every ask by type name), records
// what they answer and announces every real change. Main thread only.
//
// At start-up it asks automatically for the configured types whose status is still Unknown. Asks
// run one at a time, in the order they were made: two asks never show views at once, so one
// closing dialog can only ever answer its own ask. Before showing anything an ask checks that every
// view it will use supports the types configured for it, so a configuration fault never costs the
// player's answers. Without the "consent" node every status is Unknown and every ask fails.
#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/CoreService.h"
#include "framework/core/TypeRegistry.h"
#include "framework/privacy/ConsentConfigNode.h"
#include "framework/privacy/ConsentStatusController.h"
#include "framework/privacy/IConsentService.h"

namespace framework::privacy {

class ConsentService final : public core::CoreService, public IConsentService {
 public:
  static constexpr std::string_view TypeName = "framework.privacy.ConsentService";

  // The order in which views are asked.
  static constexpr std::array<ConsentType, 5> ConsentPriority = {
      ConsentType::PrivacyPolicy, ConsentType::Analytics, ConsentType::Profiling, ConsentType::Over16YearsOld,
      ConsentType::AdvertisingIdentifier};

  ConsentService();
  ~ConsentService() override;

  ConsentStatus GetConsentStatus(ConsentType consentType) override;
  void SetConsentStatus(ConsentType consentType, ConsentStatus consentStatus) override;
  engine::Task<ConsentViewResult> AskForConsentAsync(ConsentType consentType) override;
  engine::Task<ConsentViewResult> OpenConsentManagementAsync() override;
  engine::Task<ConsentViewResult> ChangeConsentStatusAsync(ConsentType consentType,
                                                           ConsentStatus consentStatus) override;

  // Union of the configured types that have a resolvable view.
  ConsentType SupportedConsentTypes() const { return supportedConsentTypes_; }

 protected:
  void OnInitialize() override;
  void OnDeinitialize() override;

 private:
  struct ViewInfo {
    const core::TypeRegistry::Entry* type = nullptr;
    ConsentType types = ConsentType::None;
  };

  ViewInfo* FindOrAddView(const core::TypeRegistry::Entry* type);
  const core::TypeRegistry::Entry* ResolveView(const std::string& name) const;
  static std::size_t PriorityOf(ConsentType types);
  engine::Task<> AskForConsentAutomatically();
  engine::Task<ConsentViewResult> Ask(ConsentType mask);
  engine::Task<ConsentViewResult> OpenManagement();
  engine::Task<ConsentViewResult> Change(ConsentState state);
  std::vector<ConsentState> StatesOf(ConsentType types);
  std::vector<ConsentState> Snapshot();
  void ApplyConsentStatusChange(const std::vector<ConsentState>& previous,
                                const std::vector<ConsentState>& states);

  // One ask at a time: Enter waits for the asks made before to end; Leave lets the next one in.
  engine::Task<> Enter();
  void Leave();

  std::shared_ptr<ConsentConfigNode> configNode_;
  std::shared_ptr<ConsentStatusController> consentStatusController_;
  std::vector<ViewInfo> consentViewsInfo_;
  ConsentType supportedConsentTypes_ = ConsentType::None;
  std::optional<ViewInfo> consentConfigurationView_;
  engine::Subscription controllerSubscription_ = 0;
  engine::Task<> automaticAsk_;

  bool askRunning_ = false;
  std::deque<engine::Promise<>> waitingAsks_;
};

}  // namespace framework::privacy
