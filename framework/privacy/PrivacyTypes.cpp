/*
 * Ties each concrete privacy class to the interface it is requested through, so that configuration
 * can choose views and stores by type name; it has to run before the first such lookup.
 */
#include "framework/privacy/PrivacyTypes.h"

#include "framework/privacy/ConsentService.h"
#include "framework/privacy/ConsentStatusData.h"
#include "framework/privacy/PrivacyPolicyView.h"

namespace framework::privacy {

void RegisterTypes(core::TypeRegistry& types) {
  types.Register<ConsentService, IConsentService>()
      .Register<PrivacyPolicyView, IConsentView>()
      .Register<AdvertisingIdentifierConsentView, IConsentView>()
      .Register<PreferencesConsentStatusData, IConsentStatusData>()
      .Register<PlatformAdvertisingIdentifierStatusData, IAdvertisingIdentifierStatusData>();
}

}  // namespace framework::privacy
