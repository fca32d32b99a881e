#pragma once
// The consent view that asks the player to accept the privacy policy and terms of service, through
// the publisher's Android popup (platform: com.tarvolo.privacy.PrivacyPopup). It reports every type
// it was asked about as Granted once the dialog is closed. Texts and addresses come from the
// "core.default_pp_screen" node; texts are translated when the localization service knows them
// (each node text is its own key); the addresses can
// follow the device language (SystemLocaleProvider). If the proxy object is destroyed before the
// dialog closes (the engine shutting down), the view answers an error: nothing is granted.
// Main thread only.
//
//   "core.default_pp_screen": {
//     "privacyPolicyUrl": "https://…/privacy", "termsOfServiceUrl": "https://…/terms",
//     "localizedUrls": [{"isoLanguageCode": "de", "privacyPolicyUrl": "…", "termsOfServiceUrl": "…"}],
//     "pauseGameWhenDisplayingPopup": true, "popupTitle": "Important Notice", …
//   }
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Event.h"
#include "engine/GameObject.h"
#include "framework/core/Config.h"
#include "framework/privacy/IConsentView.h"
#include "framework/privacy/Signal.h"

namespace framework::privacy {

struct LocalizedPrivacyPolicyUrls {
  std::string isoLanguageCode;
  std::string privacyPolicyUrl;
  std::string termsOfServiceUrl;

  void ReadFields(const core::ConfigReader& reader);
};

class PrivacyPolicyViewConfigNode : public core::ConfigNode {
 public:
  static constexpr std::string_view NodeKey = "core.default_pp_screen";
  static constexpr std::string_view DefaultFileName = "Privacy Policy View Config Node";

  std::string termsOfServiceUrl;
  std::string privacyPolicyUrl;
  std::vector<LocalizedPrivacyPolicyUrls> localizedUrls;
  bool pauseGameWhenDisplayingPopup = true;
  std::string popupTitle = "Important Notice";
  std::string popupContent = "I confirm I have read and accept the Privacy Policy and Terms of Service.";
  std::string privacyPolicyButtonLabel = "Privacy Policy";
  std::string termsOfServiceButtonLabel = "Terms of Service";
  std::string acknowledgeButtonLabel = "Accept & Continue";

 protected:
  void ReadFields(const core::ConfigReader& reader) override;
};

// The scene object the Android popup addresses by name; it turns the closing message into an event.
class PrivacyPolicyViewController final : public engine::Component {
 public:
  engine::Event<> PopupClosed;
  // The proxy went away without the dialog closing (engine shut-down).
  engine::Event<> Destroyed;
  void NativePopupClosed(const std::string& argument);
  void OnNativeMessage(std::string_view method, const std::string& argument) override;

 protected:
  void OnDestroy() override { Destroyed.Invoke(); }
};

class PrivacyPolicyView final : public IConsentView {
 public:
  static constexpr std::string_view TypeName = "framework.privacy.PrivacyPolicyView";
  static constexpr std::string_view ProxyObjectName = "core_default_pp_tos_view";
  static constexpr std::string_view JavaClassName = "com.tarvolo.privacy.PrivacyPopup";

  ~PrivacyPolicyView() override;

  ConsentType SupportedConsentTypes() const override {
    return ConsentType::PrivacyPolicy | ConsentType::Analytics | ConsentType::Profiling |
           ConsentType::Over16YearsOld;
  }
  engine::Task<ConsentViewResult> Show(std::vector<ConsentState> states) override;

 private:
  void OnPopupClosed();
  void OnProxyDestroyed();
  void RemoveProxy();

  std::shared_ptr<Signal> taskCompletionSource_;
  engine::Weak<PrivacyPolicyViewController> proxy_;
  engine::Subscription subscription_ = 0;
  engine::Subscription destroyedSubscription_ = 0;
};

}  // namespace framework::privacy
