// The settings screen's privacy entry over the real consent service (the content's "consent" node and
// store): what it shows, and the analytics answer changed through the pointer path.
#include <gtest/gtest.h>

#include "engine/Preferences.h"
#include "framework/localization/Label.h"
#include "framework/privacy/ConsentService.h"
#include "framework/privacy/PrivacyTypes.h"
#include "game/ui/SmallScreens.h"
#include "platform/Device.h"
#include "platform/DeviceProfile.h"
#include "platform/PrivacyDialog.h"
#include "tests/game/screens/ScreensFixture.h"

namespace {

using framework::core::Core;
using framework::privacy::ConsentStatus;
using framework::privacy::ConsentType;
using framework::privacy::IConsentService;

// Runs the settings screen against the real consent service on a device whose privacy dialog gives
// a preset answer. Each test calls Start() first, because stored answers, device and service types
// must be in place before the framework starts. An analytics answer is then followed from the
// entry to the service, to its change event and to the preferences on disk, as well as back to the
// labels. TearDown() takes the same pieces down again.
class PrivacyEntry : public screens_test::Screens {
 protected:
  // `stored`: the statuses of the policy and analytics from an earlier run (nothing when Unknown).
  void Start(ConsentStatus stored, platform::PrivacyDialogProfile::Answer dialog) {
    // With Unknown nothing is written, so the service starts as on a first run; otherwise both
    // consents get the same status.
    if (stored != ConsentStatus::Unknown)
      for (const char* key : {"consent_status_PrivacyPolicy", "consent_status_Analytics"})
        engine::PlayerPrefs::SetInt(key, static_cast<int>(stored));
    device.profile.privacyDialog.answer = dialog;
    platform::Device::Install(device);
    // Has to come before Screens::SetUp(), which starts the services from the registered types.
    framework::privacy::RegisterTypes(Core::Types());
    Screens::SetUp();  // starts the framework, the consent service with it
    service = Core::GetService<IConsentService>();
    ASSERT_NE(service, nullptr);
    // Added after startup, so `changes` holds only what happens from here on. Policy changes are
    // left out, since the popup answers both consents.
    service->ConsentStatusChanged.Add([this](ConsentType type, ConsentStatus status) {
      if (type == ConsentType::Analytics) changes.push_back(status);
    });
    Enter();
  }
  // Empty because the test framework calls it before the test body, when the stored answers are
  // not yet known; Start() calls the base version itself.
  void SetUp() override {}
  // Undoes Start() in reverse: the screens first, then the framework, and last the device they ran
  // on.
  void TearDown() override {
    Screens::TearDown();
    Core::Deinitialize();
    platform::Device::Uninstall();
  }

  // A missing label gives a readable mismatch in the check instead of a crash on a null pointer.
  std::string Shown(const std::string& path) {
    auto* label = Get<framework::localization::Label>(path);
    return label ? label->Text() : "<no label>";
  }
  // Reads the files themselves rather than the values PlayerPrefs holds in memory, so an answer
  // not yet written out shows up. Returns -1 when there is no entry.
  int AnalyticsOnDisk() {
    const auto entries = engine::detail::LoadPreferencesFolder(harness.DataDir()).entries;
    const auto it = entries.find("consent_status_Analytics");
    return it == entries.end() ? -1 : std::get<int>(it->second);
  }

  IConsentService* service = nullptr;
  std::vector<ConsentStatus> changes;
};

TEST_F(PrivacyEntry, ShowsTheAnswersAndWithdrawsAndGrantsAnalyticsAtOnce) {
  // The dialog's answer plays no part here: both consents are already stored, so the popup must
  // not appear, as the last check confirms.
  Start(ConsentStatus::Granted, platform::PrivacyDialogProfile::Answer::Accept);
  ASSERT_TRUE(harness.Press("SettingsButton"));
  harness.StepSeconds(1);
  EXPECT_EQ(Shown("Settings/Window/PrivacyStatus"), "Privacy policy: accepted");
  EXPECT_EQ(Shown("Settings/Window/AnalyticsStatus"), "Analytics: on");
  EXPECT_EQ(Shown("Settings/Window/Analytics/Label"), "Turn analytics off");

  ASSERT_TRUE(harness.Press(Find("Settings/Window/Analytics")));
  EXPECT_EQ(service->GetConsentStatus(ConsentType::Analytics), ConsentStatus::Denied);
  EXPECT_EQ(service->GetConsentStatus(ConsentType::PrivacyPolicy), ConsentStatus::Granted)
      << "only analytics";
  EXPECT_EQ(changes, std::vector{ConsentStatus::Denied}) << "announced, so the SDK follows";
  // 2 is the number Denied is stored as, and 1 below is Granted, the same conversion Start() uses
  // to write them.
  EXPECT_EQ(AnalyticsOnDisk(), 2) << "written through, as the popup's answer is";
  EXPECT_EQ(Shown("Settings/Window/AnalyticsStatus"), "Analytics: off");
  EXPECT_EQ(Shown("Settings/Window/Analytics/Label"), "Turn analytics on");

  ASSERT_TRUE(harness.Press(Find("Settings/Window/Analytics")));
  EXPECT_EQ(service->GetConsentStatus(ConsentType::Analytics), ConsentStatus::Granted);
  // Comparing the whole history also catches a change announced twice or out of order.
  EXPECT_EQ(changes, (std::vector{ConsentStatus::Denied, ConsentStatus::Granted}));
  EXPECT_EQ(AnalyticsOnDisk(), 1);
  EXPECT_EQ(Shown("Settings/Window/AnalyticsStatus"), "Analytics: on");
  EXPECT_EQ(platform::PrivacyDialog::ShownCount(), 0) << "no popup: the entry changes the answer itself";
}

TEST_F(PrivacyEntry, BeforeTheFirstAnswerItIsGreyedChangesNothingAndFollowsThePopup) {
  Start(ConsentStatus::Unknown, platform::PrivacyDialogProfile::Answer::Accept);
  auto* settings = Get<game::ui::Settings>("Settings");
  // The settings screen must open while the dialog is still up, so the test waits for the dialog
  // first.
  ASSERT_TRUE(harness.StepUntil([] { return platform::PrivacyDialog::IsShowing(); }, 60));
  settings->Show();  // the popup covers the settings button
  harness.StepSeconds(1);
  EXPECT_EQ(Shown("Settings/Window/AnalyticsStatus"), "Analytics: not answered yet");
  EXPECT_EQ(Get<engine::Image>("Settings/Window/Analytics")->material.name, settings->disabledMat.name);
  // Called directly, past the covering popup. An unanswered consent must not be toggled into
  // either answer, nor may a change be announced.
  settings->ToggleAnalytics();  // the popup covers the screen; whatever reaches the entry is ignored
  harness.Step();
  EXPECT_EQ(service->GetConsentStatus(ConsentType::Analytics), ConsentStatus::Unknown);
  EXPECT_TRUE(changes.empty());

  // Nothing is pressed: the dialog gives its preset Accept by itself, within 600 frames.
  ASSERT_TRUE(harness.StepUntil(
      [&] { return service->GetConsentStatus(ConsentType::Analytics) == ConsentStatus::Granted; }, 60 * 10));
  // The screen has stayed open since before the answer, so its texts and the button's material
  // must refresh without being shown again.
  EXPECT_EQ(Shown("Settings/Window/PrivacyStatus"), "Privacy policy: accepted");
  EXPECT_EQ(Shown("Settings/Window/AnalyticsStatus"), "Analytics: on");
  EXPECT_NE(Get<engine::Image>("Settings/Window/Analytics")->material.name, settings->disabledMat.name);
}

}  // namespace
