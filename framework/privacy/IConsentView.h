#pragma once
// A consent screen. The consent service makes a fresh view (by its configured type name, through
// the type registry) for every ask and shows it with the current state of each type it asks
// about; the view answers the states the player chose. Main thread only.
#include <string_view>
#include <vector>

#include "engine/Task.h"
#include "framework/privacy/ConsentTypes.h"

namespace framework::privacy {

class IConsentView {
 public:
  static constexpr std::string_view TypeName = "framework.privacy.IConsentView";
  virtual ~IConsentView() = default;

  // The mask of types this view can ask about.
  virtual ConsentType SupportedConsentTypes() const = 0;
  virtual engine::Task<ConsentViewResult> Show(std::vector<ConsentState> states) = 0;
};

}  // namespace framework::privacy
