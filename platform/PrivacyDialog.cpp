/*
 * Shows a terms and privacy dialog built from engine UI objects, driven by two static Java methods
 * that Install registers. One method sets whether the game pauses; the other, Show, stores the
 * texts in the shared State, calls Build to create the objects, then logs, pauses the game and may
 * schedule an automatic answer. The accept button, PrivacyDialog::Accept and the scheduled answer
 * end in the same Close, which undoes all of this and sends the closed message to the receiver
 * object.
 */
#include "platform/PrivacyDialog.h"

#include <unicode/uchar.h>

#include <string>

#include "engine/Application.h"
#include "engine/GameObject.h"
#include "engine/Runtime.h"
#include "engine/Ui.h"
#include "engine/Utf8.h"
#include "platform/Device.h"
#include "platform/DeviceLog.h"
#include "platform/Java.h"
#include "platform/UrlOpener.h"

namespace platform {

namespace {

// Above every canvas of the game, as a native dialog is above the engine's view.
constexpr int kSortingOrder = 30000;
const glm::vec4 kBackdrop{0.0f, 0.0f, 0.0f, 0.62f};
const glm::vec4 kPanel{0.98f, 0.98f, 0.97f, 1.0f};
const glm::vec4 kInk{0.13f, 0.13f, 0.15f, 1.0f};
const glm::vec4 kLink{0.16f, 0.42f, 0.85f, 1.0f};
const glm::vec4 kAccept{0.20f, 0.62f, 0.33f, 1.0f};
const glm::vec4 kWhite{1.0f};

struct Texts {
  std::string title, description, tosButton, ppButton, acknowledgeButton, tosUrl, ppUrl;
};

// What the dialog keeps between calls. pauseGame is the setting, while pausedByUs records that
// this dialog did pause the game and so must resume it. A scheduledAnswer of 0 means none is
// pending. The dialog reference is weak, so it does not keep the object alive.
struct DialogState {
  bool pauseGame = true;
  bool pausedByUs = false;
  int shown = 0;
  std::uint64_t scheduledAnswer = 0;
  engine::Weak<engine::GameObject> dialog;
  Texts texts;
};

DialogState& State() {
  static DialogState state;
  return state;
}

// Both anchors are set to the same point of the parent, and position is the offset from it. Items
// anchored at y 1 use negative offsets, such as the title's -100, and buttons anchored at y 0
// positive ones.
engine::RectTransform* Place(engine::GameObject* go, glm::vec2 anchor, glm::vec2 position, glm::vec2 size) {
  auto* rt = go->AddComponent<engine::RectTransform>();
  rt->anchorMin = rt->anchorMax = anchor;
  rt->anchoredPosition = position;
  rt->sizeDelta = size;
  return rt;
}

// The text sits in a child stretched over its parent, so its area is set by placing the parent.
engine::Text* AddText(engine::GameObject* parent, const char* name, const std::string& text, float size,
                      glm::vec4 color, const char* font) {
  auto* go = engine::GameObject::Create(name, parent);
  go->AddComponent<engine::RectTransform>()->Stretch();
  auto* t = go->AddComponent<engine::Text>();
  t->SetText(text);
  t->fontSize = size;
  t->color = color;
  t->font = font;
  return t;
}

// Whether the dialog reads right to left, as Android lays a dialog out for a right-to-left
// language: the direction of the first strong character of its texts.
bool RightToLeft(const Texts& t) {
  for (const std::string* text : {&t.title, &t.description, &t.acknowledgeButton}) {
    // Next moves i past the character it reads, so the loop has no step of its own. Digits, spaces
    // and punctuation have no strong direction and are skipped: a title of "1. " followed by
    // Hebrew reads right to left. Texts without any strong character count as left to right.
    for (std::size_t i = 0; i < text->size();) {
      const UCharDirection d = u_charDirection(static_cast<UChar32>(engine::utf8::Next(*text, i)));
      if (d == U_LEFT_TO_RIGHT) return false;
      if (d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC) return true;
    }
  }
  return false;
}

void Close();

engine::GameObject* AddButton(engine::GameObject* parent, std::string_view name, const std::string& label,
                              glm::vec2 position, glm::vec2 size, glm::vec4 color, glm::vec4 ink,
                              float fontSize, std::function<void()> onClick) {
  auto* go = engine::GameObject::Create(std::string(name), parent);
  Place(go, {0.5f, 0.0f}, position, size);
  auto* image = go->AddComponent<engine::Image>();
  image->sprite = "round";
  image->color = color;
  go->AddComponent<engine::Button>()->OnClick.Add(std::move(onClick));
  AddText(go, "Label", label, fontSize, ink, "bold");
  return go;
}

void Build() {
  auto& s = State();
  // A dialog being replaced is destroyed here and not through Close, so no closed message is sent
  // and the pause and any scheduled answer carry over to the new one.
  if (auto* old = s.dialog.Get()) engine::Object::Destroy(old);
  const Texts& t = s.texts;

  auto* root = engine::GameObject::Create(std::string(PrivacyDialog::DialogObject));
  // Keeps the dialog on screen when the game loads another scene.
  engine::GameObject::DontDestroyOnLoad(root);
  root->AddComponent<engine::RectTransform>();
  root->AddComponent<engine::Canvas>()->sortingOrder = kSortingOrder;

  // The backdrop takes every press, so nothing under the dialog can be touched.
  auto* backdrop = engine::GameObject::Create("Backdrop", root);
  backdrop->AddComponent<engine::RectTransform>()->Stretch();
  backdrop->AddComponent<engine::Image>()->color = kBackdrop;

  auto* panel = engine::GameObject::Create("Panel", root);
  Place(panel, {0.5f, 0.5f}, {0, 0}, {920, 760});
  auto* panelImage = panel->AddComponent<engine::Image>();
  panelImage->sprite = "round";
  panelImage->color = kPanel;

  auto* title = engine::GameObject::Create("Title", panel);
  Place(title, {0.5f, 1.0f}, {0, -100}, {820, 120});
  AddText(title, "Text", t.title, 62, kInk, "bold");

  auto* body = engine::GameObject::Create("Description", panel);
  Place(body, {0.5f, 1.0f}, {0, -290}, {800, 200});
  AddText(body, "Text", t.description, 42, kInk, "")->alignment = engine::TextAnchor::UpperCenter;

  // The click handlers hold their own copies because t refers to the shared state, which the next
  // Show overwrites.
  const std::string tosUrl = t.tosUrl, ppUrl = t.ppUrl;
  // The privacy policy comes first: on the left, or on the right in a right-to-left language.
  const float first = RightToLeft(t) ? 205.0f : -205.0f;
  // The two centres lie at -205 and 205, 410 apart; with widths of 390 this leaves a gap of 20.
  // Negating first for the other button swaps the sides.
  AddButton(panel, PrivacyDialog::PrivacyPolicyButton, t.ppButton, {first, 275}, {390, 110}, kWhite, kLink,
            34, [ppUrl] { UrlOpener::Open(ppUrl); });
  AddButton(panel, PrivacyDialog::TermsButton, t.tosButton, {-first, 275}, {390, 110}, kWhite, kLink, 34,
            [tosUrl] { UrlOpener::Open(tosUrl); });
  AddButton(panel, PrivacyDialog::AcceptButton, t.acknowledgeButton, {0, 105}, {800, 150}, kAccept, kWhite,
            42, [] { Close(); });
  s.dialog = root;
}

void Close() {
  auto& s = State();
  engine::GameObject* dialog = s.dialog.Get();
  // A second press before the destroyed object is gone stops here, so each dialog sends its closed
  // message once.
  if (!dialog || dialog->IsDestroyPending()) return;
  engine::Object::Destroy(dialog);
  s.dialog = nullptr;
  // The id is cleared while being handed to Cancel, so the next Show can schedule again.
  if (s.scheduledAnswer) Device::Cancel(std::exchange(s.scheduledAnswer, 0));
  // A game that was already paused when the dialog opened stays paused.
  if (s.pausedByUs) {
    s.pausedByUs = false;
    engine::Application::SetPaused(false);
  }
  DeviceLog::Record({{"kind", "event"}, {"event", "privacy_dialog_closed"}});
  // Sent last, when the state is already reset, so a receiver that shows the dialog again starts
  // from a closed one.
  Device::SendMessage(std::string(PrivacyDialog::ReceiverObject), std::string(PrivacyDialog::ClosedMessage),
                      "");
}

JavaValue Show(JavaArgs args) {
  ExpectArgCount(args, 7, "ShowTosAndPrivacyPolicyPopup");
  auto& s = State();
  Texts t;
  // The order here is the order of the Java arguments: index 5 is the terms address and 6 the
  // privacy policy's. Filling a local Texts first means an argument of the wrong type throws
  // before the stored texts change.
  std::string* fields[] = {&t.title,  &t.description, &t.tosButton, &t.ppButton, &t.acknowledgeButton,
                           &t.tosUrl, &t.ppUrl};
  for (std::size_t i = 0; i < 7; ++i)
    *fields[i] = args[i].IsNull() ? std::string() : args[i].AsString();
  s.texts = std::move(t);
  // Must be read before Build, which puts a new dialog in place.
  const bool replacing = PrivacyDialog::IsShowing();
  Build();
  ++s.shown;
  DeviceLog::Record({{"kind", "event"}, {"event", "privacy_dialog_shown"}, {"replaced", replacing}});
  // When a dialog is replaced, the game is already paused, so this is skipped and pausedByUs stays
  // true from the first Show; the one Close then resumes the game.
  if (s.pauseGame && !engine::Application::IsPaused()) {
    s.pausedByUs = true;
    engine::Application::SetPaused(true);
  }
  const auto& answer = Device::Profile().privacyDialog;
  // Only a device without a user answers by itself. An answer still pending from a replaced dialog
  // is kept, so its delay counts from the earlier Show.
  if (!Device::IsInteractive() && answer.answer == PrivacyDialogProfile::Answer::Accept &&
      !s.scheduledAnswer) {
    s.scheduledAnswer = Device::Schedule(answer.afterSeconds, [] {
      // Cleared first so that Close does not try to cancel the answer that is now running.
      State().scheduledAnswer = 0;
      Close();
    });
  }
  return {};
}

}  // namespace

void PrivacyDialog::Install() {
  // Starts from the defaults: pausing on, nothing shown, no answer pending.
  State() = DialogState{};
  Java::Register(JavaClass(std::string(ClassName))
                     .Static("ConfigureTosAndPrivacyPolicyPopup",
                             [](JavaArgs args) -> JavaValue {
                               ExpectArgCount(args, 1, "ConfigureTosAndPrivacyPolicyPopup");
                               // Read at the next Show, so a dialog already open is not affected.
                               // The argument must be a raw boolean; a Boolean box throws.
                               State().pauseGame = args[0].AsBool();
                               return {};
                             })
                     .Static("ShowTosAndPrivacyPolicyPopup", Show));
}

bool PrivacyDialog::IsShowing() {
  engine::GameObject* dialog = State().dialog.Get();
  // An object waiting to be destroyed already counts as closed.
  return dialog && !dialog->IsDestroyPending();
}

// Does what a press on the accept button does, and returns false when there is no dialog to
// accept.
bool PrivacyDialog::Accept() {
  if (!IsShowing()) return false;
  Close();
  return true;
}

int PrivacyDialog::ShownCount() {
  return State().shown;
}

}  // namespace platform
