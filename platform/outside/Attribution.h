#pragma once
// The attribution SDK as the SDK's attribution provider calls it. Conversion data and its failure
// come back through the listener, later and on the main thread. Main thread only.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform::outside {

class IConversionListener {
 public:
  virtual ~IConversionListener() = default;
  virtual void onConversionDataSuccess(const std::string& conversionData) = 0;
  virtual void onConversionDataFail(const std::string& error) = 0;
  virtual void onAppOpenAttribution(const std::string& attributionData) = 0;
  virtual void onAppOpenAttributionFailure(const std::string& error) = 0;
};

class IAttributionSdk {
 public:
  virtual ~IAttributionSdk() = default;
  // The listener must stay alive until the SDK is stopped (SetListener(nullptr) detaches it).
  virtual void InitSdk(const std::string& devKey, const std::string& appId,
                       IConversionListener* listener) = 0;
  virtual void SetListener(IConversionListener* listener) = 0;
  virtual void SetCustomerUserId(const std::string& id) = 0;
  virtual void StartSdk() = 0;
  virtual void SendAdditionalData(const std::map<std::string, std::string>& data) = 0;
  virtual void AttributeAndOpenStore(const std::string& appId, const std::string& campaign,
                                     const std::map<std::string, std::string>& parameters) = 0;
  virtual void StartAdRevenue(const std::vector<std::string>& networks) = 0;
  virtual std::string GetAttributionId() const = 0;
  virtual void UpdateServerUninstallToken(const std::string& token) = 0;
};

}  // namespace platform::outside
