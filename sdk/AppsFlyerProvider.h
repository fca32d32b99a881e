#pragma once
// Attribution: starts the attribution SDK, waits at most 10 s for the install's conversion data,
// records the install's advert source ("ad_network" and "campaign" user properties,
// "QVSDK_ad_source"), hands the push token over for uninstall measurement (now, or when the
// messaging service first gives one) and the analytics app instance id as the customer user id
// (whenever the analytics wrapper answers it). The facade's ads start waits for
// ReceivedConversionData, raised for data and failure alike.
//
// Lives on the child object "AppsFlyerProvider" of the facade's object. Main thread only.
#include <map>
#include <string>

#include "engine/Event.h"
#include "engine/GameObject.h"
#include "platform/outside/Attribution.h"

namespace sdk {

class IFirebaseMessagingService;

class AppsFlyerProvider : public engine::Component, public platform::outside::IConversionListener {
 public:
  static constexpr const char* AdSourceKey = "QVSDK_ad_source";
  static constexpr float ConversionTimeoutSeconds = 10.0f;

  engine::Event<> ReceivedConversionData;
  bool HasConversionData() const { return hasConversionData_; }
  bool HasGdprConsent() const { return hasGdprConsent_; }

  void Initialize(const std::string& appId, const std::string& devKey);
  void SetConsent(bool hasConsent) { hasGdprConsent_ = hasConsent; }
  void ChangeConsent(bool consent) { hasGdprConsent_ = consent; }
  void AttributeAndOpenStore(const std::string& appId, const std::string& campaign,
                             const std::map<std::string, std::string>& parameters);

  void onConversionDataSuccess(const std::string& conversionData) override;
  void onConversionDataFail(const std::string& error) override;
  void onAppOpenAttribution(const std::string& attributionData) override;
  void onAppOpenAttributionFailure(const std::string& error) override;
  void onInviteLinkGenerated(const std::string& link);
  void onInviteLinkGeneratedFailure(const std::string& error);
  void onOpenStoreLinkGenerated(const std::string& link);

 protected:
  virtual void OnReceivedConversionData() { ReceivedConversionData.Invoke(); }
  void OnDestroy() override;

 private:
  engine::Routine ConversionTimeout();
  void SetCustomerUserId(const std::string& id);
  void RegisterUninstallToken();
  platform::outside::IAttributionSdk* sdk_ = nullptr;
  std::string customerUserId_;
  engine::Subscription idArrival_ = 0, tokenArrival_ = 0;
  // Set while waiting for the first push token.
  IFirebaseMessagingService* messaging_ = nullptr;
  bool hasGdprConsent_ = false;
  bool hasConversionData_ = false;
  // Conversion data (not a failure) has arrived: a later failure must not overwrite its source.
  bool knowsSource_ = false;
};

}  // namespace sdk
