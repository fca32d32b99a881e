#pragma once
// The privacy classes the configuration may name, for the composition root to register:
//
//   framework::privacy::RegisterTypes(framework::core::Core::Types());
//
// ConsentService (as IConsentService), the views PrivacyPolicyView and
// AdvertisingIdentifierConsentView (as IConsentView), the store PreferencesConsentStatusData (as
// IConsentStatusData) and the platform store PlatformAdvertisingIdentifierStatusData (as
// IAdvertisingIdentifierStatusData). Main thread only.
#include "framework/core/TypeRegistry.h"

namespace framework::privacy {

void RegisterTypes(core::TypeRegistry& types);

}  // namespace framework::privacy
