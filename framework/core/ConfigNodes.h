#pragma once
// The configuration nodes the framework core reads itself.
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/Config.h"

namespace framework::core {

// Class names chosen for the service interfaces; an empty name means the interface's default class.
struct ServicesConfig {
  std::string assetsServiceType;
  std::string advertsServiceType;
  std::string audioServiceType;
  std::string dataServiceType;
  std::string localizationServiceType;
  std::string loggerConfiguratorServiceType;
  std::string pluginsServiceType;
  std::string stateServiceType;
  std::string storeServiceType;
  std::string dateTimeServiceType;

  void ReadFields(const ConfigReader& reader);
};

class ServicesFacadeConfig : public ConfigNode {
 public:
  static constexpr std::string_view NodeKey = "servicesFacade";

  bool initializeCoreAutomatically = false;
  std::string remoteConfigHandlerTypeName;
  bool waitForRemoteConfig = false;
  std::string coreInitScenePath;
  ServicesConfig servicesConfig;
  // Service classes whose failed start-up does not stop the framework's start-up.
  std::vector<std::string> ignoredInitializationFailureTypes;

 protected:
  void ReadFields(const ConfigReader& reader) override;
};

class DiagnosticsConfig : public ConfigNode {
 public:
  static constexpr std::string_view NodeKey = "diagnostics";

  bool throwExceptions = false;

 protected:
  void ReadFields(const ConfigReader& reader) override { reader.Read("throwExceptions", throwExceptions); }
};

}  // namespace framework::core
