#pragma once
// The "consent" node of Core/config.json: which consent view asks for which types, which view
// manages consents, and which store keeps the statuses.
//
//   "consent": {
//     "consentTypeViewConfigurations": [
//       {"consentType": 3, "consentViewTypeName": "framework.privacy.PrivacyPolicyView",
//       "askForConsentAutomatically": true},
//       {"consentType": 8, "consentViewTypeName": "framework.privacy.AdvertisingIdentifierConsentView",
//       "askForConsentAutomatically": false}
//     ],
//     "consentManagementViewTypeName": "",
//     "consentStatusDataTypeName": "framework.privacy.PreferencesConsentStatusData",
//     "maskAdvertisingIdentifierValueWhenNotRequired": true
//   }
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/Config.h"
#include "framework/privacy/ConsentTypes.h"

namespace framework::privacy {

struct ConsentTypeViewConfiguration {
  ConsentType consentType = ConsentType::None;
  std::string consentViewTypeName;
  bool askForConsentAutomatically = false;

  void ReadFields(const core::ConfigReader& reader);
};

class ConsentConfigNode : public core::ConfigNode {
 public:
  static constexpr std::string_view NodeKey = "consent";
  static constexpr std::string_view DefaultFileName = "Consent Config Node";

  std::vector<ConsentTypeViewConfiguration> consentTypeViewConfigurations;
  // Whether the node has the list at all (an empty list still counts as one).
  bool hasConsentTypeViewConfigurations = false;
  std::string consentManagementViewTypeName;
  std::string consentStatusDataTypeName;
  // Accepted for configuration tools; nothing here depends on it.
  bool maskAdvertisingIdentifierValueWhenNotRequired = true;

 protected:
  void ReadFields(const core::ConfigReader& reader) override;
};

}  // namespace framework::privacy
