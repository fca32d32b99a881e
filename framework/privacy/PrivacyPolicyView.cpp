/*
 * Asks for consent by starting an Android popup and waiting in a coroutine for its closing
 * message. Show prepares a named scene object, subscribes to its controller, starts the popup and
 * then suspends on a Signal. The closing message raises the controller's event, which sets the
 * signal to true; losing the scene object or the view sets it to false. The signal held by the
 * view also marks a Show in progress, so it is cleared on the way out.
 */
#include "framework/privacy/PrivacyPolicyView.h"

#include <algorithm>
#include <cctype>

#include "framework/core/Core.h"
#include "framework/localization/LocalizationService.h"
#include "framework/logging/Log.h"
#include "framework/privacy/SystemLocaleProvider.h"
#include "platform/Java.h"

namespace framework::privacy {

using logging::Log;

namespace {

// The translation of a node text used as a key, or the text itself when there is no localization
// service or no translation.
std::string Translate(const std::string& key) {
  const auto* localization = core::Core::GetService<localization::ILocalizationService>();
  std::string text;
  if (localization && localization->TryGetString(key, text)) return text;
  return key;
}

std::string Lower(std::string text) {
  // The unsigned char parameter matters: std::tolower is undefined for the negative values a plain
  // char can hold.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

void LocalizedPrivacyPolicyUrls::ReadFields(const core::ConfigReader& reader) {
  reader.Read("isoLanguageCode", isoLanguageCode);
  reader.Read("privacyPolicyUrl", privacyPolicyUrl);
  reader.Read("termsOfServiceUrl", termsOfServiceUrl);
}

void PrivacyPolicyViewConfigNode::ReadFields(const core::ConfigReader& reader) {
  reader.Read("termsOfServiceUrl", termsOfServiceUrl);
  reader.Read("privacyPolicyUrl", privacyPolicyUrl);
  reader.Read("localizedUrls", localizedUrls);
  reader.Read("pauseGameWhenDisplayingPopup", pauseGameWhenDisplayingPopup);
  reader.Read("popupTitle", popupTitle);
  reader.Read("popupContent", popupContent);
  reader.Read("privacyPolicyButtonLabel", privacyPolicyButtonLabel);
  reader.Read("termsOfServiceButtonLabel", termsOfServiceButtonLabel);
  reader.Read("acknowledgeButtonLabel", acknowledgeButtonLabel);
}

void PrivacyPolicyViewController::NativePopupClosed(const std::string&) {
  PopupClosed.Invoke();
}

void PrivacyPolicyViewController::OnNativeMessage(std::string_view method, const std::string& argument) {
  // The method name is matched exactly; other messages are ignored and leave Show waiting.
  if (method == "NativePopupClosed") NativePopupClosed(argument);
}

PrivacyPolicyView::~PrivacyPolicyView() {
  // A view dropped while its dialog is up ends its Show without an answer.
  auto pending = taskCompletionSource_;
  // Unsubscribes before anything else, since both handlers capture this and must not run once the
  // view is gone.
  RemoveProxy();
  if (pending) pending->Set(false);
}

engine::Task<ConsentViewResult> PrivacyPolicyView::Show(std::vector<ConsentState> states) {
  // A signal still held means an earlier Show on this view has not finished.
  if (taskCompletionSource_)
    co_return ConsentViewResult::FromError("Can't show multiple consent screens at once");
  auto signal = std::make_shared<Signal>();
  taskCompletionSource_ = signal;

  engine::GameObject* object = engine::GameObject::FindIncludingInactive(ProxyObjectName);
  // An object already due for destruction is not reused, as it would vanish under the open dialog.
  if (!object || object->IsDestroyPending()) {
    object = engine::GameObject::Create(std::string(ProxyObjectName));
    // The dialog may outlive the scene that asked; its closing message must still find the proxy.
    engine::GameObject::DontDestroyOnLoad(object);
  }
  auto* controller = object->GetComponent<PrivacyPolicyViewController>();
  if (!controller) controller = object->AddComponent<PrivacyPolicyViewController>();
  proxy_ = controller;
  // Subscribed before the popup is started, so its closing message cannot arrive without a
  // listener.
  subscription_ = controller->PopupClosed.Add([this] { OnPopupClosed(); });
  destroyedSubscription_ = controller->Destroyed.Add([this] { OnProxyDestroyed(); });

  auto node = core::Core::Config().GetDeserializedPropertyTree<PrivacyPolicyViewConfigNode>(
      PrivacyPolicyViewConfigNode::NodeKey);
  if (!node) {
    Log::WarningFormat("{0} '{1}' is not set up; the popup shows its default texts without addresses.",
                       "PrivacyPolicyView", PrivacyPolicyViewConfigNode::NodeKey);
    node = std::make_shared<PrivacyPolicyViewConfigNode>();
  }
  std::string termsUrl = node->termsOfServiceUrl;
  std::string privacyUrl = node->privacyPolicyUrl;
  if (!node->localizedUrls.empty()) {
    const std::string language = Lower(SystemLocaleProvider::Culture().TwoLetterISOLanguageName);
    // The first entry for the language wins and replaces both addresses together, even with an
    // empty one. The device language is lower-cased but the entry is compared as written, so it
    // has to say "de", not "DE".
    for (const auto& entry : node->localizedUrls) {
      if (entry.isoLanguageCode != language) continue;
      termsUrl = entry.termsOfServiceUrl;
      privacyUrl = entry.privacyPolicyUrl;
      break;
    }
  }
  // Only logged: the popup is still shown, with an empty privacy address.
  if (privacyUrl.empty())
    Log::ErrorFormat("{0} '{1}' has no privacyPolicyUrl.", "PrivacyPolicyView",
                     PrivacyPolicyViewConfigNode::NodeKey);

  try {
    platform::Java::CallStatic(JavaClassName, "ConfigureTosAndPrivacyPolicyPopup",
                               {node->pauseGameWhenDisplayingPopup});
    // Arguments are positional, with terms of service before privacy policy in both the labels and
    // the addresses; swapping one pair would put the wrong page behind a button.
    platform::Java::CallStatic(
        JavaClassName, "ShowTosAndPrivacyPolicyPopup",
        {Translate(node->popupTitle), Translate(node->popupContent),
         Translate(node->termsOfServiceButtonLabel), Translate(node->privacyPolicyButtonLabel),
         Translate(node->acknowledgeButtonLabel), termsUrl, privacyUrl});
  } catch (const platform::JavaException& e) {
    // Without the Android popup the player cannot be asked: nothing is granted.
    Log::ErrorFormat("{0} cannot show the privacy popup: {1}", "PrivacyPolicyView", e.what());
    // Undoes the setup above, so no proxy is left behind and this view can be shown again.
    RemoveProxy();
    taskCompletionSource_.reset();
    co_return ConsentViewResult::FromError(std::string("Privacy popup unavailable: ") + e.what());
  }

  // True comes only from OnPopupClosed; the destructor and OnProxyDestroyed set false.
  const bool closed = co_await signal->Wait();
  taskCompletionSource_.reset();
  if (!closed) co_return ConsentViewResult::FromError("The privacy popup went away without an answer.");
  std::vector<ConsentState> granted;
  granted.reserve(states.size());
  // Incoming statuses are not looked at: Analytics as Denied and Profiling as Unknown both come
  // back Granted. An empty list gives a success with no states.
  for (const auto& state : states)
    granted.push_back({state.ConsentType, ConsentStatus::Granted});
  co_return ConsentViewResult::FromStates(std::move(granted));
}

void PrivacyPolicyView::OnPopupClosed() {
  // The proxy goes first, so a Show started once the waiter resumes does not pick up the old one.
  RemoveProxy();
  if (taskCompletionSource_) taskCompletionSource_->Set(true);
}

// The object is already being destroyed here, so this only drops the subscriptions and, unlike
// RemoveProxy, neither renames nor destroys it.
void PrivacyPolicyView::OnProxyDestroyed() {
  auto* controller = proxy_.Get();
  proxy_ = nullptr;
  if (controller) {
    controller->PopupClosed.Remove(subscription_);
    controller->Destroyed.Remove(destroyedSubscription_);
  }
  if (taskCompletionSource_) taskCompletionSource_->Set(false);
}

void PrivacyPolicyView::RemoveProxy() {
  auto* controller = proxy_.Get();
  // Cleared before the teardown, so a second call, such as the destructor's after a normal close,
  // returns at the null check.
  proxy_ = nullptr;
  if (!controller) return;
  controller->PopupClosed.Remove(subscription_);
  // Dropped before Destroy below, or this view's own cleanup would come back as OnProxyDestroyed
  // and count as a lost dialog.
  controller->Destroyed.Remove(destroyedSubscription_);
  engine::GameObject& object = controller->GetGameObject();
  if (object.IsDestroyPending()) return;
  // Renamed first: a popup shown again before the end of the frame gets a fresh proxy.
  object.SetName(std::string(ProxyObjectName) + " (closed)");
  engine::Object::Destroy(&object);
}

}  // namespace framework::privacy
