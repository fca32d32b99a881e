/*
 * Drives the terms and privacy popup through its static Java calls and checks how it is answered,
 * how it blocks and pauses the game, and where its links lie. A receiver placed under the popup's
 * expected object name counts the closing messages. Tests step the harness to let time pass and
 * compare the state just before and after a delay from the profile. The last test covers a
 * separate service, the advertising identifier, whose answer also follows the profile.
 */
#include <gtest/gtest.h>

#include "engine/Application.h"
#include "engine/GameObject.h"
#include "engine/Ui.h"
#include "platform/AdvertisingIdentifier.h"
#include "platform/Java.h"
#include "platform/PrivacyDialog.h"
#include "platform/UrlOpener.h"
#include "tests/platform/DeviceFixture.h"

namespace platform_tests {
namespace {

using platform::Java;
using platform::PrivacyDialog;

// Receives what the Android side sends to the popup's proxy object.
class ProxyReceiver final : public engine::Component {
 public:
  int closed = 0;
  // Counts closing messages alone; other messages to the proxy are ignored.
  void OnNativeMessage(std::string_view method, const std::string&) override {
    if (method == PrivacyDialog::ClosedMessage) ++closed;
  }
};

class PrivacyDialogTest : public DeviceTest {
 protected:
  ProxyReceiver* MakeProxy() {
    return engine::GameObject::Create(std::string(PrivacyDialog::ReceiverObject))
        ->AddComponent<ProxyReceiver>();
  }
  // Configures before showing, because the pause choice is a call of its own. The terms text and
  // link come before the privacy ones in the argument list, though the popup lays out the privacy
  // link first.
  void Show(bool pause = true) {
    Java::CallStatic(PrivacyDialog::ClassName, "ConfigureTosAndPrivacyPolicyPopup", {pause});
    Java::CallStatic(PrivacyDialog::ClassName, "ShowTosAndPrivacyPolicyPopup",
                     {"Important Notice", "I confirm...", "Terms of Service", "Privacy Policy",
                      "Accept & Continue", "https://x.test/tos", "https://x.test/pp"});
  }
};

TEST_F(PrivacyDialogTest, HeadlessProfileAcceptsAfterItsDelay) {
  InstallDevice(R"({"privacyDialog": {"answer": "accept", "afterSeconds": 3}})");
  auto* proxy = MakeProxy();
  Show();
  EXPECT_TRUE(PrivacyDialog::IsShowing());
  EXPECT_TRUE(engine::Application::IsPaused());
  // 2.9 s is just short of the 3 s delay; the next 0.2 s reaches 3.1 s and passes it.
  harness.StepSeconds(2.9);
  EXPECT_EQ(proxy->closed, 0);
  harness.StepSeconds(0.2);
  EXPECT_EQ(proxy->closed, 1);
  EXPECT_FALSE(PrivacyDialog::IsShowing());
  EXPECT_FALSE(engine::Application::IsPaused());
  EXPECT_EQ(PrivacyDialog::ShownCount(), 1);
}

TEST_F(PrivacyDialogTest, NeverAnsweredStaysUpAndBlocksTheGameBeneath) {
  InstallDevice(R"({"privacyDialog": {"answer": "never"}})");
  int gameClicks = 0;
  auto* canvas = engine::GameObject::Create("GameCanvas");
  canvas->AddComponent<engine::RectTransform>();
  canvas->AddComponent<engine::Canvas>();
  auto* button = engine::GameObject::Create("GameButton", canvas);
  // A button of 1080 by 1920 canvas units lies under the dialog, so a press that got through would
  // be counted.
  button->AddComponent<engine::RectTransform>()->sizeDelta = {1080, 1920};
  button->AddComponent<engine::Image>();
  button->AddComponent<engine::Button>()->OnClick.Add([&] { ++gameClicks; });
  auto* proxy = MakeProxy();
  Show(false);
  harness.StepSeconds(600);
  EXPECT_TRUE(PrivacyDialog::IsShowing());
  EXPECT_FALSE(engine::Application::IsPaused()) << "configured not to pause";
  EXPECT_FALSE(harness.Press("GameButton"));
  EXPECT_EQ(gameClicks, 0);
  EXPECT_EQ(proxy->closed, 0);
}

TEST_F(PrivacyDialogTest, InTheWindowThePlayerPressesTheButtons) {
  platform::Device::SetInteractive(true);
  auto* proxy = MakeProxy();
  Show();
  harness.StepSeconds(10);
  ASSERT_TRUE(PrivacyDialog::IsShowing()) << "the profile does not answer for a person";
  ASSERT_TRUE(harness.Press(std::string(PrivacyDialog::PrivacyPolicyButton)));
  ASSERT_TRUE(harness.Press(std::string(PrivacyDialog::TermsButton)));
  // The addresses appear in press order, privacy first, which also shows that each button opens
  // its own link.
  EXPECT_EQ(platform::UrlOpener::Opened(),
            (std::vector<std::string>{"https://x.test/pp", "https://x.test/tos"}));
  EXPECT_TRUE(PrivacyDialog::IsShowing()) << "links leave the dialog up";
  ASSERT_TRUE(harness.Press(std::string(PrivacyDialog::AcceptButton)));
  harness.Step(2);
  EXPECT_EQ(proxy->closed, 1);
  EXPECT_FALSE(PrivacyDialog::IsShowing());
}

// Android lays a dialog out right to left for a right-to-left language: the first link (the privacy
// policy) sits on the right.
TEST_F(PrivacyDialogTest, InARightToLeftLanguageTheFirstLinkIsOnTheRight) {
  InstallDevice(R"({"privacyDialog": {"answer": "never"}})");
  // The dialog must be up when this runs, because the found object is dereferenced at once.
  const auto linkX = [](std::string_view name) {
    return engine::EventSystem::ScreenCenterOf(*engine::GameObject::Find(name)).x;
  };
  Show();
  EXPECT_LT(linkX(PrivacyDialog::PrivacyPolicyButton), linkX(PrivacyDialog::TermsButton));
  // Only the texts differ from the first show; no language is passed and the device stays the
  // same.
  Java::CallStatic(PrivacyDialog::ClassName, "ShowTosAndPrivacyPolicyPopup",
                   {"إشعار مهم", "أؤكد أنني قرأت سياسة الخصوصية وشروط الخدمة وأوافق عليهما.", "شروط الخدمة",
                    "سياسة الخصوصية", "قبول ومتابعة", "https://x.test/tos", "https://x.test/pp"});
  harness.Step();
  EXPECT_GT(linkX(PrivacyDialog::PrivacyPolicyButton), linkX(PrivacyDialog::TermsButton));
}

TEST_F(PrivacyDialogTest, ASecondShowReplacesTheFirstAndClosesOnce) {
  auto* proxy = MakeProxy();
  Show();
  harness.StepSeconds(1);
  Show();
  harness.StepSeconds(5);
  // Two shows but one closing message: the replaced dialog goes without reporting a close.
  EXPECT_EQ(proxy->closed, 1);
  EXPECT_EQ(PrivacyDialog::ShownCount(), 2);
  EXPECT_EQ(engine::GameObject::FindIncludingInactive(PrivacyDialog::DialogObject), nullptr);
}

TEST_F(PrivacyDialogTest, AdvertisingIdentifierAnswersAsTheProfileSays) {
  struct Case {
    const char* profile;
    bool taken;
    bool answered;
    bool tracking;
  };
  // A refused request returns false from the call itself, while "never" is accepted and then gets
  // no callback. Granted with tracking off still answers, so taken and answered alone would not
  // tell it apart.
  const Case cases[] = {
      {R"({"advertisingId": {"answer": "granted", "latencySeconds": 0.5}})", true, true, true},
      {R"({"advertisingId": {"answer": "granted", "trackingEnabled": false}})", true, true, false},
      {R"({"advertisingId": {"answer": "refused"}})", false, false, false},
      {R"({"advertisingId": {"answer": "never"}})", true, false, false},
  };
  for (const auto& c : cases) {
    InstallDevice(c.profile);
    bool answered = false, tracking = false;
    const bool taken =
        platform::AdvertisingIdentifier::Request([&](const std::string&, bool t, const std::string&) {
          // Writes to locals of this loop pass, so the answer has to arrive within the second
          // stepped below; the latency named in the first case is 0.5 s.
          answered = true;
          tracking = t;
        });
    EXPECT_FALSE(answered) << "never inside the call";
    harness.StepSeconds(1);
    EXPECT_EQ(taken, c.taken) << c.profile;
    EXPECT_EQ(answered, c.answered) << c.profile;
    EXPECT_EQ(tracking, c.tracking) << c.profile;
  }
}

}  // namespace
}  // namespace platform_tests
