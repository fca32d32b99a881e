#pragma once
// The publisher's Android privacy popup, com.tarvolo.privacy.PrivacyPopup:
//
//   ConfigureTosAndPrivacyPolicyPopup(boolean pause)   pause the game while the dialog is up
//   ShowTosAndPrivacyPolicyPopup(String title, String description, String tosButton,
//                                String ppButton, String acknowledgeButton, String tosUrl, String ppUrl)
//
// The dialog is a real modal over the game: a canvas above every other one, with a backdrop that
// takes every press, the title, the text, two link buttons that open the addresses (through the
// URL opener; the dialog stays) and the accept button that closes it. Closing sends
// NativePopupClosed("") to the scene object "core_default_pp_tos_view" through the engine's bridge.
// In a window the player answers with the mouse; headless, the profile's privacyDialog section
// does (accept after N seconds, or never). Showing while a dialog is up replaces its texts: there is
// one dialog, closed once. Main thread only.
#include <string_view>

namespace platform {

class PrivacyDialog {
 public:
  static constexpr std::string_view ClassName = "com.tarvolo.privacy.PrivacyPopup";
  static constexpr std::string_view ReceiverObject = "core_default_pp_tos_view";
  static constexpr std::string_view ClosedMessage = "NativePopupClosed";
  // Object names of the dialog and its buttons (for tests and scripted clicks).
  static constexpr std::string_view DialogObject = "PrivacyPopupDialog";
  static constexpr std::string_view AcceptButton = "PrivacyPopupAccept";
  static constexpr std::string_view PrivacyPolicyButton = "PrivacyPopupPrivacyPolicy";
  static constexpr std::string_view TermsButton = "PrivacyPopupTerms";

  // Registers the Java class (Device::Install does).
  static void Install();

  static bool IsShowing();
  // Presses accept, as the player would. False when no dialog is up.
  static bool Accept();
  // Dialogs shown since the device was installed (counted in its DeviceRun).
  static int ShownCount();
};

}  // namespace platform
