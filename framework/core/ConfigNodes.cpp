/*
 * Fills the framework's configuration nodes field by field, with each key spelled like the member
 * it sets. Core reads the facade node for its start-up switch and its list of tolerated failures,
 * while CoreStartUp::Choose looks class names up by each type's TypeKey and not through
 * ServicesConfig. A renamed key therefore has to change in the configuration file too.
 */
#include "framework/core/ConfigNodes.h"

namespace framework::core {

void ServicesConfig::ReadFields(const ConfigReader& reader) {
  reader.Read("assetsServiceType", assetsServiceType);
  reader.Read("advertsServiceType", advertsServiceType);
  reader.Read("audioServiceType", audioServiceType);
  reader.Read("dataServiceType", dataServiceType);
  reader.Read("localizationServiceType", localizationServiceType);
  reader.Read("loggerConfiguratorServiceType", loggerConfiguratorServiceType);
  reader.Read("pluginsServiceType", pluginsServiceType);
  reader.Read("stateServiceType", stateServiceType);
  reader.Read("storeServiceType", storeServiceType);
  reader.Read("dateTimeServiceType", dateTimeServiceType);
}

void ServicesFacadeConfig::ReadFields(const ConfigReader& reader) {
  reader.Read("initializeCoreAutomatically", initializeCoreAutomatically);
  reader.Read("remoteConfigHandlerTypeName", remoteConfigHandlerTypeName);
  reader.Read("waitForRemoteConfig", waitForRemoteConfig);
  reader.Read("coreInitScenePath", coreInitScenePath);
  reader.Read("servicesConfig", servicesConfig);
  reader.Read("ignoredInitializationFailureTypes", ignoredInitializationFailureTypes);
}

}  // namespace framework::core
