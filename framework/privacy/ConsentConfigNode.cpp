/*
 * Fills the consent node and its view entries from a config reader, one named property per field.
 */
#include "framework/privacy/ConsentConfigNode.h"

namespace framework::privacy {

void ConsentTypeViewConfiguration::ReadFields(const core::ConfigReader& reader) {
  reader.Read("consentType", consentType);
  reader.Read("consentViewTypeName", consentViewTypeName);
  reader.Read("askForConsentAutomatically", askForConsentAutomatically);
}

void ConsentConfigNode::ReadFields(const core::ConfigReader& reader) {
  // The vector alone can't tell an absent list from an empty one: without a list the automatic ask
  // considers every type, with an empty one none.
  hasConsentTypeViewConfigurations = reader.Tree().ContainsPropertyTreeKey("consentTypeViewConfigurations");
  reader.Read("consentTypeViewConfigurations", consentTypeViewConfigurations);
  reader.Read("consentManagementViewTypeName", consentManagementViewTypeName);
  reader.Read("consentStatusDataTypeName", consentStatusDataTypeName);
  reader.Read("maskAdvertisingIdentifierValueWhenNotRequired", maskAdvertisingIdentifierValueWhenNotRequired);
}

}  // namespace framework::privacy
