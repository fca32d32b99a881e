/*
 * Checks how the consent service answers queries, asks at start-up or on request, changes an
 * answer, follows the device's advertising identifier and copes with missing or wrong
 * configuration. A test scripts the device or the views, starts the framework, steps simulated
 * time and compares answers, events, saves and log texts. The rules behind the expected values are
 * that asks and changes take turns, that a view is asked for its whole set of types, and that only
 * a real change is stored and announced. A result checked without a step in between shows that the
 * call finished at once.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "engine/Application.h"
#include "platform/DeviceLog.h"
#include "platform/PrivacyDialog.h"
#include "tests/framework/privacy/ConsentFixture.h"

namespace privacy_tests {
namespace {

using platform::PrivacyDialog;
using testing::ElementsAre;
using testing::HasSubstr;

// Keeps the given order, and the comparisons with the recorded events depend on it.
std::vector<ConsentState> States(std::initializer_list<std::pair<ConsentType, ConsentStatus>> list) {
  std::vector<ConsentState> out;
  for (auto [t, s] : list)
    out.push_back({t, s});
  return out;
}

constexpr auto G = ConsentStatus::Granted;
constexpr auto D = ConsentStatus::Denied;
constexpr auto U = ConsentStatus::Unknown;

// [SECTION] Queries

TEST_F(ConsentTest, MasksAreRefusedWithAWarningAndAnswerUnknown) {
  StartDefault();
  harness.StepSeconds(5);  // the popup is accepted: everything it asked is Granted
  ASSERT_EQ(service->GetConsentStatus(PP), G);
  console.Clear();
  // Two bits, no bit and the full mask: none names exactly one type, so each gives Unknown and one
  // warning, although both policy and analytics are Granted by now.
  for (ConsentType mask : {PP | AN, ConsentType::None, ConsentType::All})
    EXPECT_EQ(service->GetConsentStatus(mask), U) << ToString(mask);
  EXPECT_EQ(
      console.Count("ConsentService GetConsentStatus invalid 'consentType'. GetConsentStatus method does not "
                    "support 'consentType' parameter in form of bitmask."),
      3);
}

// [SECTION] Automatic ask and the popup

TEST_F(ConsentTest, FirstStartShowsThePopupOnceAndGrantsWhatItAsked) {
  StartDefault(R"({"privacyDialog": {"answer": "accept", "afterSeconds": 2}})");
  harness.StepSeconds(1);
  EXPECT_TRUE(PrivacyDialog::IsShowing()) << "only the popup: the identifier view shows nothing";
  EXPECT_EQ(service->GetConsentStatus(PP), U);
  harness.StepSeconds(2);
  EXPECT_FALSE(PrivacyDialog::IsShowing());
  EXPECT_EQ(PrivacyDialog::ShownCount(), 1);
  // The identifier's answer is announced on its own, then the popup's two consents.
  EXPECT_EQ(events, States({{AD, G}, {PP, G}, {AN, G}}));
  // One save covers both popup answers, and the identifier's own change adds nothing to the count.
  EXPECT_EQ(CountingStore::saves, 1);
  EXPECT_EQ(Stored(PP), G);
  EXPECT_EQ(Stored(AN), G);
  EXPECT_EQ(Stored(PR), static_cast<ConsentStatus>(-1)) << "not asked, not written";
}

// The store's own flush comes up to a second after a change: a run killed in that second lost both
// answers and the next start asked again.
TEST_F(ConsentTest, TheAnswersAreOnTheDiskInTheFrameThatTookThem) {
  StartDefault();
  // Stops in the frame of the third event and reads the folder without a further step, so a write
  // put off to a later frame would not be found.
  ASSERT_TRUE(harness.StepUntil([&] { return events.size() == 3; }))
      << "the identifier, then the popup's two";
  const auto onDisk = engine::detail::LoadPreferencesFolder(harness.DataDir()).entries;
  for (ConsentType type : {PP, AN}) {
    const auto it = onDisk.find(framework::privacy::ConsentStatusDataUtility::GetConsentStatusPrefKey(type));
    ASSERT_TRUE(it != onDisk.end()) << ToString(type) << " is not on the disk";
    EXPECT_EQ(std::get<int>(it->second), static_cast<int>(G)) << ToString(type);
  }
}

TEST_F(ConsentTest, ASaveThatCannotReachTheDiskAnswersFalseAndSaysWhy) {
  // The data folder's place is taken by a file, so no write can succeed.
  engine::PlayerPrefs::Close();
  std::ofstream(harness.DataDir() / "blocker") << "not a folder";
  engine::Application::SetPersistentDataPath(harness.DataDir() / "blocker" / "data");
  framework::privacy::PreferencesConsentStatusData store;
  store.SetConsentStatus(AN, G);
  std::optional<bool> saved;
  // The coroutine holds references to two locals, which works because the save ends before the
  // call returns, as the next check demands.
  [](framework::privacy::PreferencesConsentStatusData& s, std::optional<bool>& out)
      -> engine::Task<> { out = co_await s.SaveConsentStatuses(); }(store, saved).Forget();
  ASSERT_TRUE(saved) << "answered before the call returns";
  EXPECT_FALSE(*saved);
  EXPECT_THAT(console.Texts(),
              testing::Contains(HasSubstr("could not write the consent statuses to the disk")));
  EXPECT_EQ(store.GetConsentStatus(AN), G) << "kept in memory; the store retries the write";
  engine::PlayerPrefs::Close();
}

TEST_F(ConsentTest, ASecondStartWithStoredAnswersAsksNothing) {
  // Written before the start so that the service finds them. The 2 reads back as Denied, and a
  // refusal is an answer as good as a grant: no popup follows.
  engine::PlayerPrefs::SetInt("consent_status_PrivacyPolicy", 1);
  engine::PlayerPrefs::SetInt("consent_status_Analytics", 2);
  StartDefault();
  harness.StepSeconds(10);
  EXPECT_EQ(PrivacyDialog::ShownCount(), 0);
  EXPECT_EQ(service->GetConsentStatus(AN), D);
}

TEST_F(ConsentTest, DamagedStoredValuesReadAsUnknownAndAreAskedAgain) {
  // Numbers outside the valid statuses on both sides: -1 below, and 3, one past the 2 used for
  // Denied, or far above. Each is read through a fresh store with no framework running.
  for (int damaged : {3, -1, 99, 1 << 30}) {
    engine::PlayerPrefs::SetInt("consent_status_PrivacyPolicy", damaged);
    EXPECT_EQ(framework::privacy::PreferencesConsentStatusData().GetConsentStatus(PP), U) << damaged;
  }
  engine::PlayerPrefs::SetString("consent_status_Analytics", "Granted");  // edited by hand, wrong kind
  StartDefault(R"({"privacyDialog": {"answer": "never"}})");
  harness.StepSeconds(3);
  EXPECT_EQ(service->GetConsentStatus(AN), U);
  EXPECT_TRUE(PrivacyDialog::IsShowing()) << "nothing trusted from the damaged store";
}

TEST_F(ConsentTest, ANeverAnsweredPopupLeavesEverythingUnknown) {
  StartDefault(R"({"privacyDialog": {"answer": "never"}})");
  // Ten simulated minutes pass and the popup is still up; unlike the identifier request it is not
  // cut off by a time-out here. Its ask is unfinished, so there is nothing to save.
  harness.StepSeconds(600);
  EXPECT_TRUE(PrivacyDialog::IsShowing());
  EXPECT_EQ(service->GetConsentStatus(PP), U);
  EXPECT_EQ(service->GetConsentStatus(AN), U);
  EXPECT_EQ(CountingStore::saves, 0);
}

// [SECTION] Asking

TEST_F(ConsentTest, AViewIsAskedForItsWholeUnion) {
  ViewScript& script = ScriptedView<1>::script;
  Start("{}", Config({ConsentNode(Views({ViewEntry(PP | AN, "test.ViewOne", false)}))}));
  // Only analytics is asked, but the view that covers it is configured for the policy too, so it
  // is shown both and its answers for both come back.
  auto ask = StartAsk(AN);
  harness.StepSeconds(1);
  ASSERT_TRUE(ask->result);
  ASSERT_EQ(script.shown.size(), 1u);
  EXPECT_EQ(script.shown[0], States({{PP, U}, {AN, U}}));
  EXPECT_EQ(ask->result->ConsentsStates(), States({{PP, D}, {AN, D}}));
}

TEST_F(ConsentTest, UnsupportedTypesFailWithoutWaitingForTheStore) {
  // The identifier never answers, so anything waiting for the store would wait for its time-out.
  StartDefault(R"({"advertisingId": {"answer": "never", "timeoutSeconds": 100}})");
  // Analytics has a view and Profiling has none, and one missing type is enough to fail the whole
  // ask. The log names only the missing one.
  auto ask = StartAsk(PR | AN);
  ASSERT_TRUE(ask->result) << "answered inside the call";
  EXPECT_EQ(ask->result->Error(), "Unable to ask for consent. Unsupported consent type.");
  EXPECT_THAT(
      console.Texts(),
      testing::Contains("ConsentService AskForConsentAsync unable to ask for consent of type 'Profiling'. "
                        "Supported consent types are 'PrivacyPolicy, Analytics, AdvertisingIdentifier'. "
                        "Configure consent views for missing types in 'ConsentConfigNode'."));
}

TEST_F(ConsentTest, UnchangedAnswersRaiseNothingAndSaveNothing) {
  // Hands the states back as they came: Unknown stays Unknown, which is a valid result but no
  // change.
  ScriptedView<1>::script.answer = [](const std::vector<ConsentState>& s) {
    return ConsentViewResult::FromStates(s);
  };
  Start("{}", Config({ConsentNode(Views({ViewEntry(PR, "test.ViewOne", false)}))}));
  auto ask = StartAsk(PR);
  harness.StepSeconds(1);
  ASSERT_TRUE(ask->result);
  EXPECT_FALSE(ask->result->HasError());
  EXPECT_EQ(events, States({{AD, G}})) << "only the device's own answer";
  EXPECT_EQ(CountingStore::saves, 0);
}

TEST_F(ConsentTest, AViewErrorChangesNothing) {
  ScriptedView<1>::script.answer = [](const std::vector<ConsentState>&) {
    return ConsentViewResult::FromError("player left");
  };
  Start("{}", Config({ConsentNode(Views({ViewEntry(AN, "test.ViewOne", false)}))}));
  auto ask = StartAsk(AN);
  harness.StepSeconds(1);
  ASSERT_TRUE(ask->result);
  EXPECT_EQ(ask->result->Error(), "player left");
  EXPECT_EQ(service->GetConsentStatus(AN), U);
}

// Overlapping asks used to share the popup's proxy, so one close answered both as Granted.
TEST_F(ConsentTest, OverlappingAsksRunOneAtATime) {
  StartDefault(R"({"privacyDialog": {"answer": "never"}})");
  harness.StepSeconds(1);  // the automatic ask shows the popup
  ASSERT_TRUE(PrivacyDialog::IsShowing());
  // Both wait behind the automatic ask. Each close below answers one ask and lets the next open
  // its own popup, so the shown count goes from 1 to 2 to 3 and the third close ends the last ask.
  auto first = StartAsk(PP);
  auto second = StartAsk(AN);
  harness.Step(2);
  EXPECT_EQ(PrivacyDialog::ShownCount(), 1) << "the later asks wait for the one showing";

  ASSERT_TRUE(PrivacyDialog::Accept());
  harness.Step(3);
  EXPECT_FALSE(first->result) << "one close answers one ask";
  EXPECT_FALSE(second->result);
  EXPECT_EQ(PrivacyDialog::ShownCount(), 2);

  ASSERT_TRUE(PrivacyDialog::Accept());
  harness.Step(3);
  ASSERT_TRUE(first->result);
  EXPECT_FALSE(second->result);
  EXPECT_EQ(PrivacyDialog::ShownCount(), 3);

  ASSERT_TRUE(PrivacyDialog::Accept());
  harness.Step(3);
  ASSERT_TRUE(second->result);
  // The second ask named only analytics; the policy comes along because the popup's entry covers
  // both.
  EXPECT_EQ(second->result->ConsentsStates(), States({{PP, G}, {AN, G}}));
}

// [SECTION] Changing an answer (the settings screen)

TEST_F(ConsentTest, AChangeWaitsForTheAskShowingAndIsThenAppliedStoredAndAnnounced) {
  StartDefault(R"({"privacyDialog": {"answer": "never"}})");
  harness.StepSeconds(1);
  ASSERT_TRUE(PrivacyDialog::IsShowing());
  // A change takes its turn like an ask. Applied at once, this Denied would be overwritten by the
  // Granted of the popup still showing.
  auto change = Keep(service->ChangeConsentStatusAsync(AN, D));
  harness.Step(2);
  EXPECT_FALSE(change->result) << "the popup's ask comes first";
  ASSERT_TRUE(PrivacyDialog::Accept());
  harness.Step(3);
  ASSERT_TRUE(change->result);
  EXPECT_EQ(change->result->ConsentsStates(), States({{AN, D}}));
  EXPECT_EQ(events, States({{AD, G}, {PP, G}, {AN, G}, {AN, D}}));
  // One save for the popup's two answers and one for the change.
  EXPECT_EQ(CountingStore::saves, 2);
  EXPECT_EQ(Stored(AN), D);

  auto again = Keep(service->ChangeConsentStatusAsync(AN, D));
  ASSERT_TRUE(again->result) << "nothing showing: applied at once";
  EXPECT_EQ(events.size(), 4u) << "unchanged: no event";
  EXPECT_EQ(CountingStore::saves, 2) << "and no save";
}

TEST_F(ConsentTest, AChangeOfAMaskIsRefusedAndTheIdentifierKeepsFollowingTheDevice) {
  StartDefault(R"({"advertisingId": {"trackingEnabled": false}})");
  // Long enough for the popup to be accepted, so analytics is Granted and the refused mask below
  // has a status to leave alone.
  harness.StepSeconds(5);
  events.clear();
  auto mask = Keep(service->ChangeConsentStatusAsync(PP | AN, D));
  ASSERT_TRUE(mask->result);
  EXPECT_TRUE(mask->result->HasError());
  EXPECT_EQ(service->GetConsentStatus(AN), G);
  // The request is ignored, and the result carries the device's Denied instead of the Granted
  // asked for.
  auto identifier = Keep(service->ChangeConsentStatusAsync(AD, G));
  ASSERT_TRUE(identifier->result);
  EXPECT_EQ(identifier->result->ConsentsStates(), States({{AD, D}})) << "what the device says";
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(
      console.Count("You can't set advertising identifier consent status. This action will have no effect!"),
      1);
}

// A view that cannot ask for its configured types used to be found after earlier views were shown,
// throwing the player's answers away.
TEST_F(ConsentTest, ViewCoverageIsCheckedBeforeAnythingIsShown) {
  ScriptedView<2>::script.supported = AN;
  Start(R"({"privacyDialog": {"answer": "accept", "afterSeconds": 1}})",
        Config({ConsentNode(Views({ViewEntry(PP, "framework.privacy.PrivacyPolicyView", false),
                                   ViewEntry(AN | PR, "test.ViewTwo", false)})),
                kPopupNode}));
  // Profiling is not part of this ask, yet it counts, since a view is asked for all its configured
  // types and this one supports analytics only. The policy view ranks first, so with a later check
  // its popup would already have been shown within the 3 s below.
  auto ask = StartAsk(PP | AN);
  harness.StepSeconds(3);
  ASSERT_TRUE(ask->result);
  EXPECT_EQ(ask->result->Error(), "Configuration error. Invalid consent type for view.");
  EXPECT_EQ(PrivacyDialog::ShownCount(), 0);
  EXPECT_TRUE(ScriptedView<2>::script.shown.empty());
  EXPECT_THAT(console.Texts(),
              testing::Contains("ConsentService AskForConsentAsync 'test.ViewTwo' does not support "
                                "consent types 'Profiling'. Asking for consent type 'Analytics, "
                                "Profiling' failed. Fix configuration in 'ConsentConfigNode'."));
}

// Equal priorities keep the configured order, so a headless run replays the same screens.
TEST_F(ConsentTest, ViewsAreAskedInPriorityOrderStably) {
  std::vector<int> order;
  ScriptedView<1>::script.answer = [&](const std::vector<ConsentState>& s) {
    order.push_back(1);
    return ConsentViewResult::FromStates(s);
  };
  ScriptedView<2>::script.answer = [&](const std::vector<ConsentState>& s) {
    order.push_back(2);
    return ConsentViewResult::FromStates(s);
  };
  ScriptedView<3>::script.answer = [&](const std::vector<ConsentState>& s) {
    order.push_back(3);
    return ConsentViewResult::FromStates(s);
  };
  // Three and two both begin with Analytics (same priority); one begins with the policy.
  Start("{}", Config({ConsentNode(
                  Views({ViewEntry(AN | O16, "test.ViewThree", false), ViewEntry(AN, "test.ViewTwo", false),
                         ViewEntry(PP, "test.ViewOne", false)}))}));
  // Configured as three, two, one. The policy ranks before analytics, so one moves to the front;
  // three and two tie and stay as configured, which gives 1, 3, 2. A sort that is not stable could
  // give 1, 2, 3.
  auto ask = StartAsk(PP | AN);
  harness.StepSeconds(1);
  ASSERT_TRUE(ask->result);
  EXPECT_THAT(order, ElementsAre(1, 3, 2));
}

// [SECTION] The advertising identifier

// Applying a change the platform store refused used to announce it anyway.
TEST_F(ConsentTest, TheIdentifierFollowsTheDeviceAndRefusedChangesAreNotAnnounced) {
  // Grants the identifier and denies the rest, on a device with tracking off, so a grant wrongly
  // accepted would show up as an event.
  ScriptedView<1>::script.answer = [](const std::vector<ConsentState>& s) {
    auto out = s;
    for (auto& st : out)
      st.ConsentStatus = st.ConsentType == AD ? G : D;
    return ConsentViewResult::FromStates(out);
  };
  Start(R"({"advertisingId": {"trackingEnabled": false}})",
        Config({ConsentNode(Views({ViewEntry(AN, "test.ViewOne", false)}), "test.ViewOne")}));
  // Lets the device's own answer arrive first, so that after the clearing below only the
  // management view's effects are recorded.
  harness.Step(30);
  EXPECT_EQ(service->GetConsentStatus(AD), D);
  EXPECT_EQ(events, States({{AD, D}}));
  events.clear();
  console.Clear();

  bool done = false;
  [](IConsentService* s, bool& d) -> engine::Task<> {
    co_await s->OpenConsentManagementAsync();
    d = true;
  }(service, done)
                                         .Forget();
  harness.Step(2);
  ASSERT_TRUE(done);
  EXPECT_EQ(service->GetConsentStatus(AD), D);
  // Four types go from Unknown to Denied, even those without an asking view. The identifier was
  // Denied already and its grant was refused, so it is absent here and accounts for the single
  // warning.
  EXPECT_EQ(events, States({{PP, D}, {AN, D}, {PR, D}, {O16, D}})) << "only the changes that really happened";
  EXPECT_EQ(
      console.Count("You can't set advertising identifier consent status. This action will have no effect!"),
      1);
}

TEST_F(ConsentTest, IdentifierStatusFromEachKindOfDevice) {
  struct Case {
    const char* device;
    // Time to step before the answer must be in, a little past the device's latency or time-out:
    // 1.5 s for 1 s, 4.1 s for 4 s.
    double seconds;
    ConsentStatus status;
  };
  // Every case starts Unknown: even a refusal is stored and announced on a later frame.
  const Case cases[] = {
      {R"({"advertisingId": {"answer": "granted", "latencySeconds": 1}})", 1.5, G},
      {R"({"advertisingId": {"answer": "granted", "trackingEnabled": false}})", 1, D},
      {R"({"advertisingId": {"answer": "refused"}})", 0.1, D},
      // A service that never answers used to block every ask and everything waiting on the status.
      {R"({"advertisingId": {"answer": "never", "timeoutSeconds": 4}})", 4.1, D},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    // Several starts share one test, so each round first undoes the last: events, stored answers,
    // services, types and device. Left-over preferences would keep the status from starting as
    // Unknown, and Start registers its types anew.
    events.clear();
    engine::PlayerPrefs::DeleteAll();
    Core::Deinitialize();
    Core::Types() = {};
    platform::Device::Uninstall();
    Start(c.device, Config({ConsentNode(Views(
                        {ViewEntry(AD, "framework.privacy.AdvertisingIdentifierConsentView", true)}))}));
    EXPECT_EQ(service->GetConsentStatus(AD), U);
    harness.StepSeconds(c.seconds);
    EXPECT_EQ(service->GetConsentStatus(AD), c.status);
    EXPECT_EQ(events, States({{AD, c.status}})) << "announced once";
  }
}

TEST_F(ConsentTest, AnIdentifierThatNeverAnswersDelaysThePopupOnlyUntilTheTimeOut) {
  StartDefault(R"({"advertisingId": {"answer": "never", "timeoutSeconds": 5},
                   "privacyDialog": {"answer": "accept", "afterSeconds": 1}})");
  // The total is 4.9 s here, then 5.1 s, then 6.2 s: just before the time-out, just after it, and
  // past the 1 s the popup needs to be accepted.
  harness.StepSeconds(4.9);
  EXPECT_EQ(PrivacyDialog::ShownCount(), 0);
  harness.StepSeconds(0.2);
  EXPECT_EQ(PrivacyDialog::ShownCount(), 1);
  harness.StepSeconds(1.1);
  EXPECT_EQ(service->GetConsentStatus(PP), G);
  EXPECT_EQ(service->GetConsentStatus(AD), D);
}

// [SECTION] Without configuration

// Without the "consent" node there was no controller, and asking or setting dereferenced nothing.
TEST_F(ConsentTest, WithoutTheConsentNodeEverythingIsUnknownAndAsksFail) {
  Start("{}", "{}");
  EXPECT_THAT(
      console.Texts(),
      testing::Contains("'ConsentConfigNode' is not set up. This is required for ConsentService to work."));
  // Has no effect and must not crash, since without the node nothing is there to keep the status.
  service->SetConsentStatus(PP, G);
  EXPECT_EQ(service->GetConsentStatus(PP), U);
  auto ask = StartAsk(PP);
  ASSERT_TRUE(ask->result);
  EXPECT_TRUE(ask->result->HasError());
  std::optional<ConsentViewResult> managed;
  [](IConsentService* s, std::optional<ConsentViewResult>& out)
      -> engine::Task<> { out = co_await s->OpenConsentManagementAsync(); }(service, managed).Forget();
  ASSERT_TRUE(managed);
  EXPECT_TRUE(managed->HasError());
  // Further frames give a popup that opens late the chance to be noticed.
  harness.Step(10);
  EXPECT_EQ(PrivacyDialog::ShownCount(), 0);
}

TEST_F(ConsentTest, UnknownViewAndStoreNamesAreNamedInTheLog) {
  // Both names are well-formed but match no registered type. The unknown view adds nothing to the
  // supported types, even though its entry is automatic, and the unknown store leaves the service
  // running without one.
  Start("{}", Config({ConsentNode(Views({ViewEntry(PP, "Old.Missing.View", true)}), "", "Missing.Store")}));
  EXPECT_THAT(console.Texts(),
              testing::Contains("ConsentService consent view type 'Old.Missing.View' not found. "
                                "Check 'ConsentConfigNode'."));
  EXPECT_THAT(console.Texts(), testing::Contains("ConsentStatusController could not create instance of "
                                                 "'Missing.Store'. Consent statuses won't be saved. Check "
                                                 "'ConsentConfigNode'"));
  EXPECT_EQ(Service().SupportedConsentTypes(), ConsentType::None);
  service->SetConsentStatus(AN, G);
  EXPECT_EQ(service->GetConsentStatus(AN), U) << "no store: nothing is kept";
}

}  // namespace
}  // namespace privacy_tests
