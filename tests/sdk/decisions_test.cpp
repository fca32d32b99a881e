// The advert road's decisions: their sentences, what the mechanisms report for each choice of
// source, and the inspector that keeps them (placements and errors filled in, refusals counted, the
// trace written in bounded batches without losing a line).
#include "sdk/ads/Decisions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>

#include "sdk/ads/Mechanisms.h"
#include "sdk/inspector/Inspector.h"
#include "tests/sdk/Fakes.h"
#include "tests/support/Harness.h"

namespace {

using sdk::ads::AdFormat;
using sdk::ads::AdSource;
using sdk::ads::Decision;
using sdk::ads::Outcome;
using sdk::ads::Reason;
using sdk::ads::SupplyEvent;
using sdk::inspector::Inspector;

// Sentences longer than 255 characters would come back cut, because FormatReason keeps to the room
// it is given.
std::string Text(const Decision& d) {
  char text[256];
  sdk::ads::FormatReason(d, text, sizeof text);
  return text;
}

// Source and placement keep their defaults, so a test can see what the inspector fills in by
// itself.
Decision Make(AdFormat format, Outcome outcome, Reason reason, Reason cause = Reason::None, double value = 0,
              double limit = 0, std::string_view detail = {}) {
  Decision d;
  d.format = format;
  d.outcome = outcome;
  d.reason = reason;
  d.cause = cause;
  d.value = value;
  d.limit = limit;
  d.detail = detail;
  return d;
}

TEST(DecisionText, NamesTheNumbersAndGivesTheDetailToWhoseSentenceUsesIt) {
  struct Case {
    Decision decision;
    std::string text;
  };
  // Values are written as whole seconds: 23.4 against a limit of 60 reads "23 s" and "60 s".
  const Case cases[] = {
      {Make(AdFormat::Interstitial, Outcome::Refused, Reason::PacingInterval, Reason::None, 23.4, 60),
       "23 s since the last interstitial < 60 s"},
      {Make(AdFormat::Interstitial, Outcome::Refused, Reason::VideoGap, Reason::None, 5, 10),
       "5 s since the last rewarded video < 10 s"},
      // The detail is the cause's when the reason's own sentence names none.
      {Make(AdFormat::Rewarded, Outcome::Failed, Reason::BridgeGaveUp, Reason::NoFill, 6, 0, "NO_FILL"),
       "no video became ready within 6 s (asked every 0.5 s); the network has no fill: NO_FILL"},
      // And the reason's when it does; the cause then goes without.
      {Make(AdFormat::Banner, Outcome::Refused, Reason::PromotedAppInstalled, Reason::None, 0, 0,
            "Car Wash Tycoon"),
       "the promoted app is installed (Car Wash Tycoon)"},
      {Make(AdFormat::Rewarded, Outcome::Waiting, Reason::NoFill, Reason::CreativeNotCached, 0, 0, "NO_FILL"),
       "the network has no fill: NO_FILL; no cross-promotion creative is cached yet"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Text(c.decision), c.text) << sdk::ads::Code(c.decision.reason);
  // Cut to the room it has, terminated.
  char small[12];
  // Twelve bytes hold eleven characters and the terminator. The result is the number of characters
  // written, not the length the full sentence would have had.
  EXPECT_EQ(sdk::ads::FormatReason(cases[0].decision, small, sizeof small), sizeof small - 1);
  EXPECT_EQ(std::string(small), "23 s since ");
}

// --- what the mechanisms report

using sdk_test::FakeProvider;

// Runs the real mechanisms over a fake host and provider, with the inspector as the listener whose
// kept decisions the tests read back.
class MechanismDecisions : public ::testing::Test {
 protected:
  // (outcome, source, reason, cause) of each decision heard, in order.
  std::vector<std::string> Heard() const {
    // The cause is added after a slash only when there is one, as in "failed none no_fill /
    // creative_not_cached".
    std::vector<std::string> out;
    for (const Decision& d : inspector.Recent())
      out.push_back(std::string(sdk::ads::Name(d.outcome)) + " " + sdk::ads::Name(d.source) + " " +
                    sdk::ads::Code(d.reason) +
                    (d.cause == Reason::None ? "" : std::string(" / ") + sdk::ads::Code(d.cause)));
    return out;
  }

  // Members are destroyed in reverse order, so host and provider are still there when the harness
  // goes.
  sdk_test::FakeAdsHost host;
  FakeProvider provider;
  testing_support::Harness harness;
  sdk::ads::AdShows shows;
  Inspector inspector;
};

TEST_F(MechanismDecisions, TheRotationAtThreeSaysWhoseTurnItIsAndWhyAMissedTurnWentToTheNetwork) {
  // With an interval of 3 the third showing is the cross-promotion's turn. None is on offer then,
  // so that one call reports two decisions, the refusal and the network's showing in its place.
  host.parameters["ZorqRewardedInterval"] = "3";
  host.cpReason = Reason::PromotedAppInstalled;
  host.cpDetail = "Parking Lot Rush";
  auto* mechanism =
      engine::GameObject::Create("RewardedMechanism")->AddComponent<sdk::ads::RewardedMechanism>();
  mechanism->Initialize(shows, inspector);
  mechanism->SetAdsProvider(&provider);
  for (int i = 0; i < 3; ++i)
    mechanism->ShowRewarded("DEFAULT");
  // The missed turn stays due: the fourth showing takes it as soon as a banner-free offer exists,
  // without waiting for the sixth, and the fifth goes back to the network.
  host.cpAvailable = true;
  for (int i = 0; i < 2; ++i)
    mechanism->ShowRewarded("DEFAULT");
  EXPECT_EQ(Heard(), (std::vector<std::string>{
                         "showing network network_ready", "showing network network_ready",
                         "refused crosspromo promoted_app_installed", "showing network network_ready",
                         "showing crosspromo rotation_turn", "showing network network_ready"}));
  // Index 2 is the refusal, the third decision heard; the host's detail must have travelled with
  // it.
  EXPECT_EQ(inspector.Recent()[2].detail.View(), "Parking Lot Rush");
  EXPECT_EQ(inspector.RefusalCount(Reason::PromotedAppInstalled), 1);
}

TEST_F(MechanismDecisions, NothingReadyFailsNamingTheNetworksErrorAndWhyThePublishersOwnCouldNotStandIn) {
  host.parameters["ZorqInterstitialInterval"] = "0";
  host.cpReason = Reason::CreativeNotCached;
  auto* mechanism =
      engine::GameObject::Create("InterstitialMechanism")->AddComponent<sdk::ads::InterstitialMechanism>();
  mechanism->Initialize(shows, inspector);
  mechanism->SetAdsProvider(&provider);
  provider.ready = false;
  // The inspector learns the error text before the provider's event tells the mechanism that
  // loading failed, so "NO_FILL" is already known when the decision is made.
  inspector.Supply(AdFormat::Interstitial, AdSource::Network, SupplyEvent::Failed, "NO_FILL", 2);
  provider.InterstitialCachedFailEvent.Invoke();
  // The game's own placement name is opened here. The decision must carry it rather than the
  // "Default" passed to ShowInterstitial.
  inspector.Request(AdFormat::Interstitial, "after_shop");
  mechanism->ShowInterstitial("Default");
  // The list may be empty or hold other decisions at this point; back() is reached only when it is
  // not empty.
  EXPECT_TRUE(inspector.Recent().empty() || inspector.Recent().back().outcome != Outcome::Failed)
      << "the failure comes at the end of the frame, with the event";
  harness.Step();
  ASSERT_FALSE(inspector.Recent().empty());
  const Decision failed = inspector.Recent().back();
  EXPECT_EQ(Heard().back(), "failed none no_fill / creative_not_cached");
  EXPECT_EQ(failed.placement.View(), "after_shop");
  // The detail goes to the reason, whose sentence has a place for it, and the cause follows
  // without one.
  EXPECT_EQ(Text(failed), "the network has no fill: NO_FILL; no cross-promotion creative is cached yet");
  // A load that then fills takes "no fill" back.
  provider.InterstitialCachedSuccessfulEvent.Invoke();
  // Nothing here sets provider.ready back to true, so the network still cannot show. The
  // explanation falls back from "no fill" to plain "not ready" because the last load succeeded.
  Decision why;
  mechanism->Explain(why);
  EXPECT_EQ(why.reason, Reason::NetworkNotReady);
}

// --- the inspector

TEST(InspectorModel, CountsRefusalsByReasonAndALateRewardTakesTheEarlyCloseBack) {
  // Showing and Waiting are not counted, while Refused and Cancelled are. The late reward removes
  // the early close's count altogether: the comparison is with the whole object, so even a
  // "closed_early" of 0 would fail it.
  testing_support::Harness harness;
  Inspector inspector;
  inspector.Decide(Make(AdFormat::Rewarded, Outcome::Showing, Reason::NetworkReady));
  inspector.Decide(Make(AdFormat::Rewarded, Outcome::Waiting, Reason::NoFill));
  inspector.Decide(
      Make(AdFormat::Interstitial, Outcome::Refused, Reason::PacingInterval, Reason::None, 3, 60));
  inspector.Decide(
      Make(AdFormat::Interstitial, Outcome::Refused, Reason::PacingInterval, Reason::None, 9, 60));
  inspector.Decide(Make(AdFormat::Rewarded, Outcome::Cancelled, Reason::ClosedEarly));
  inspector.Decide(Make(AdFormat::Rewarded, Outcome::Cancelled, Reason::RewardTooLate));
  EXPECT_EQ(inspector.Refusals(), (nlohmann::json{{"pacing_interval", 2}, {"reward_too_late", 1}}));
}

TEST(InspectorModel, SdkLinesTakeTheGamesOpenPlacementAndTheNetworksLastError) {
  testing_support::Harness harness;
  Inspector inspector;
  // The request opens the placement at second 0, and the decision a second later names none, so
  // "shop_coins" can only come from here.
  inspector.Request(AdFormat::Rewarded, "shop_coins");
  harness.StepSeconds(1);
  inspector.Supply(AdFormat::Rewarded, AdSource::Network, SupplyEvent::Requested, {}, -1);
  inspector.Supply(AdFormat::Rewarded, AdSource::Network, SupplyEvent::Failed, "NO_FILL", 2);
  // Made without a detail, so the "NO_FILL" checked below is taken from the failed supply event
  // just before.
  inspector.Decide(Make(AdFormat::Rewarded, Outcome::Waiting, Reason::NoFill));
  const Decision heard = inspector.Recent().back();
  EXPECT_EQ(heard.placement.View(), "shop_coins");
  EXPECT_EQ(heard.detail.View(), "NO_FILL");
  EXPECT_NEAR(heard.second, 1.0, 0.02);
  // A reference, not a copy: the checks at the end of the test read the same row after three more
  // supply events.
  const auto& row = inspector.Row(AdFormat::Rewarded, AdSource::Network);
  EXPECT_EQ(row.state, sdk::inspector::SupplyRow::State::Failed);
  EXPECT_EQ(row.loads, 1);
  EXPECT_EQ(row.failures, 1);
  // The load failed at second 1 with a retry delay of 2 seconds, which gives second 3.
  EXPECT_NEAR(row.nextRetrySecond, 3.0, 0.02);
  // A show ends in "showing"; the close after a new load started leaves that load's state.
  inspector.Supply(AdFormat::Rewarded, AdSource::Network, SupplyEvent::Shown, {}, -1);
  inspector.Supply(AdFormat::Rewarded, AdSource::Network, SupplyEvent::Requested, {}, -1);
  inspector.Supply(AdFormat::Rewarded, AdSource::Network, SupplyEvent::Closed, {}, -1);
  // Events arrive as shown, requested, closed. The close belongs to the advert already shown, so
  // it must not overwrite the Loading state of the request that came after it.
  EXPECT_EQ(row.state, sdk::inspector::SupplyRow::State::Loading);
  EXPECT_EQ(row.shows, 1);
}

// Feeds numbered decisions to an inspector with an open trace and reads the file back as one JSON
// object a line.
class InspectorTrace : public ::testing::Test {
 protected:
  // Sixteen bytes are enough for any int: the "p", at most eleven characters and the terminator.
  static std::string Tag(int i) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "p%d", i);
    return tag;
  }
  // A half-written line makes the parse throw, so a torn record fails the test. A file that cannot
  // be opened reads as no lines.
  std::vector<nlohmann::json> Lines() const {
    std::vector<nlohmann::json> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
      lines.push_back(nlohmann::json::parse(line));
    return lines;
  }
  // The numbering goes on from one call to the next through heard, so every decision of a test has
  // its own placement.
  void Hear(int count) {
    for (int i = 0; i < count; ++i) {
      // The quotes and the line break are there to test escaping: written raw, the break would
      // split one record into two lines.
      Decision d = Make(AdFormat::Interstitial, Outcome::Refused, Reason::NoFill, Reason::None, 0, 0,
                        "the \"network\" said\nno");
      d.placement = Tag(heard++);
      inspector.Decide(d);
    }
  }
  testing_support::Harness harness;
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("roadside-trace-" + std::to_string(std::random_device{}()) + ".jsonl");
  Inspector inspector;
  int heard = 0;
};

TEST_F(InspectorTrace, EachFrameWritesAtMostItsBatch) {
  ASSERT_TRUE(inspector.OpenTrace(path).Ok());
  Hear(Inspector::kLinesPerFrame + 5);
  // Lines reads through a stream of its own and cannot see what still sits in the trace's buffer.
  // Without this flush, finding no lines would not show that none had been written.
  std::fflush(nullptr);  // every open stream, the trace's too
  EXPECT_EQ(Lines().size(), 0u) << "hearing a decision writes nothing";
  inspector.EndFrame();
  std::fflush(nullptr);
  EXPECT_EQ(Lines().size(), Inspector::kLinesPerFrame);
  // The second frame has only the 5 left over from the first batch to write.
  inspector.EndFrame();
  std::fflush(nullptr);
  EXPECT_EQ(Lines().size(), Inspector::kLinesPerFrame + 5);
  ASSERT_TRUE(inspector.CloseTrace().Ok());
  std::filesystem::remove(path);
}

TEST_F(InspectorTrace, LosesNoLineWhenMoreComeThanTheRingHoldsAndEscapesTheTexts) {
  ASSERT_TRUE(inspector.OpenTrace(path).Ok());
  // One hundred more than the ring can hold, and no EndFrame to empty it, so room has to be made
  // while decisions are still being heard. CloseTrace then writes whatever is left.
  Hear(static_cast<int>(Inspector::kPendingLines) + 100);  // no frame between
  ASSERT_TRUE(inspector.CloseTrace().Ok());
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), Inspector::kPendingLines + 100);
  // Line i must carry placement "p" and i, so a lost, repeated or misplaced line shows at the
  // first index where it happens.
  for (std::size_t i = 0; i < lines.size(); ++i)
    ASSERT_EQ(lines[i]["placement"], Tag(static_cast<int>(i)));
  EXPECT_EQ(lines[0]["detail"], "the \"network\" said\nno");
  EXPECT_EQ(lines[0]["reason"], "no_fill");
  EXPECT_EQ(lines[0]["outcome"], "refused");
  EXPECT_EQ(lines[0]["format"], "interstitial");
  // The sentence repeats the detail, so its quotes and line break must survive in this field as
  // well.
  EXPECT_EQ(lines[0]["text"], "the network has no fill: the \"network\" said\nno");
  std::filesystem::remove(path);
}

}  // namespace
