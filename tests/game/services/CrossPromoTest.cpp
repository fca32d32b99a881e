// The game screen's cross-promotion placement over the real SDK bridge and the real cross-promotion
// service (local services on 127.0.0.1): it waits for the remote parameters, its frame opens only
// once an advert plays, a tap opens the store page, and hiding ends the advert.
#include <gtest/gtest.h>

#include "engine/Ui.h"
#include "engine/WebRequest.h"
#include "game/services/CrossPromo.h"
#include "game/services/Services.h"
#include "platform/DeviceLog.h"
#include "sdk/QVSDK.h"
#include "tests/framework/crosspromo/CrossPromoFixture.h"
#include "tests/game/GameRun.h"
#include "tests/sdk/SdkFixture.h"

namespace {

namespace fs = std::filesystem;
using game::services::CrossPromo;
using game::services::Services;

class CrossPromoPlacementTest : public sdk_test::SdkTest {
 protected:
  // The SDK with the served parameters, then the framework's cross-promotion service with the
  // services' fault plan `faults`, then the placement of a game screen.
  void StartAll(const std::string& parameters, const std::string& faults = "") {
    sdk_test::SdkSetup setup;
    setup.remoteConfig = parameters;
    consents.analytics = consents.privacy = sdk::ConsentAnswer::Granted;
    Start(setup);
    Services::Create(ads_);

    services::ServerOptions options;
    options.contentDir = fs::path(ROADSIDE_CONTENT_DIR) / "services";
    if (!faults.empty()) {
      options.faultsPath = harness.DataDir() / "faults.json";
      std::ofstream(options.faultsPath) << faults;
    }
    std::string error;
    creatives_ = services::Server::Start(options, error);
    ASSERT_TRUE(creatives_) << error;
    const std::string url = creatives_->Url();
    const nlohmann::json config = {
        {"CoreAssets", {{"timeout", 5000}, {"serverConfig", {{"url", url + "/assets"}}}}},
        {"CrossPromo", {{"waterfallsSource", "framework.crosspromo.zorq.ZorqWaterfallSource"}}},
        {"CrossPromo.Zorq", {{"serviceUrl", url + "/"}, {"bannerHtmlContainer", url + "/pages/banner.html"}}},
    };
    ASSERT_TRUE(framework::core::Core::Config().LoadFromText(config.dump()));
    auto& types = framework::core::Core::Types();
    types.Register<framework::core::FrameHostService, framework::core::IFrameHostService>();
    types.Register<framework::assets::AssetsService, framework::assets::IAssetsService>();
    types.Register<crosspromo_tests::TestConsentService, framework::privacy::IConsentService>();
    types.RegisterWith<framework::crosspromo::CrossPromoService>(
        std::string(framework::crosspromo::CrossPromoService::TypeName),
        [this] { return std::make_shared<framework::crosspromo::CrossPromoService>(crossPromo_); });
    framework::core::Core::Initialize();
    // The framework reports its start on a later frame; the world scenes come after it.
    ASSERT_TRUE(harness.StepUntil([] { return framework::core::Core::IsInitialized(); }, 600));

    // The placement as the game interface builds it: frame, picture and clickable area.
    auto* canvas = engine::GameObject::Create("Canvas");
    canvas->AddComponent<engine::RectTransform>();
    canvas->AddComponent<engine::Canvas>();
    auto* object = engine::GameObject::Create("CrossPromo", canvas);
    object->SetActive(false);
    object->AddComponent<engine::RectTransform>()->sizeDelta = {300, 300};
    auto* frame = engine::GameObject::Create("Frame", object);
    frame->AddComponent<engine::RectTransform>()->Stretch();
    frame->AddComponent<engine::Image>();
    auto* video = engine::GameObject::Create("Video", frame);
    video->AddComponent<engine::RectTransform>()->Stretch();
    placement_ = object->AddComponent<CrossPromo>();
    placement_->panel = frame->AddComponent<game::ui::Panel>();
    placement_->picture = video->AddComponent<engine::RawImage>();
    placement_->clickArea = video->AddComponent<engine::Button>();
    object->SetActive(true);
  }

  void TearDown() override {
    // Impressions and clicks still on their way would be dropped with their awaiting coroutines.
    harness.StepUntil([] { return engine::WebRequests::InFlight() == 0; }, 60 * 60);
    framework::core::Core::ShutDown();
    SdkTest::TearDown();
    if (creatives_) creatives_->Stop();
  }

  bool FrameOpen() const {
    auto* frame = placement_->panel.Get();
    return frame && frame->GetGameObject().ActiveInHierarchy() && frame->Group().alpha > 0;
  }
  // Steps until `done`, failing the test in any frame where the frame shows without a playing advert.
  bool StepWatchingTheFrame(const std::function<bool()>& done, double seconds) {
    return harness.StepUntil(
        [&] {
          if (FrameOpen() && !(placement_->AdOnScreen() && placement_->texture->Version() > 0))
            ADD_FAILURE() << "the frame is open with nothing in it";
          return done();
        },
        static_cast<int>(seconds * 60));
  }

  // What the program's run context would own.
  game::services::AdStats ads_;
  framework::crosspromo::CrossPromoRun crossPromo_;
  game_tests::GameRun game_;
  std::unique_ptr<services::Server> creatives_;
  CrossPromo* placement_ = nullptr;
};

TEST_F(CrossPromoPlacementTest, ALevelUpBeforeTheParametersShowsTheSquareOnceTheyArriveAndATapOpensTheStore) {
  StartAll(R"({"CROSS_PROMO_ENABLED": "true", "STORE_VERSION": "99.0"})");
  EXPECT_FALSE(placement_->GetGameObject().ActiveSelf()) << "nothing to show yet";
  CrossPromo::Show();
  EXPECT_FALSE(Services::ConfigReady());
  EXPECT_FALSE(placement_->GetGameObject().ActiveSelf());
  // The parameters arrive, the creatives download: the square opens without another level-up.
  ASSERT_TRUE(StepWatchingTheFrame([&] { return FrameOpen() && placement_->AdOnScreen(); }, 60));
  EXPECT_TRUE(Services::ConfigReady());
  EXPECT_GT(placement_->texture->Version(), 0u) << "the video plays into the texture";
  EXPECT_EQ(placement_->picture->texture, placement_->texture);

  // A second show changes nothing: one player on the host.
  CrossPromo::Show();
  std::vector<engine::VideoPlayer*> players;
  placement_->GetGameObject().GetComponentsInChildren(players);
  EXPECT_EQ(players.size(), 1u);

  // A tap goes to the advert: the store page of the promoted game opens.
  placement_->clickArea->OnClick.Invoke();
  ASSERT_TRUE(
      harness.StepUntil([] { return !platform::DeviceLog::Find("event", "open_url").empty(); }, 60 * 10));
  EXPECT_EQ(platform::DeviceLog::Find("event", "open_url")[0].value("url", "").rfind("market://details?", 0),
            0u);

  // Hiding ends the advert and its player; the placement's object goes once the frame has faded.
  CrossPromo::Hide();
  EXPECT_FALSE(placement_->AdOnScreen());
  harness.StepSeconds(1);
  EXPECT_FALSE(placement_->GetGameObject().ActiveSelf());
  players.clear();
  placement_->GetGameObject().GetComponentsInChildren(players, true);
  EXPECT_TRUE(players.empty());
}

TEST_F(CrossPromoPlacementTest, WithNoAdvertYetTheFrameStaysClosedAndOpensWhenOneIsReady) {
  // The squares' videos arrive late: the placement has to wait for them.
  StartAll(R"({"CROSS_PROMO_ENABLED": "true", "STORE_VERSION": "99.0"})",
           R"({"faults": [{"route": "GET /creatives/*", "delaySeconds": 3}]})");
  ASSERT_TRUE(harness.StepUntil([] { return Services::ConfigReady(); }, 60 * 30));
  CrossPromo::Show();
  EXPECT_TRUE(placement_->GetGameObject().ActiveSelf()) << "the placement is waiting";
  EXPECT_TRUE(placement_->Waiting());
  EXPECT_FALSE(FrameOpen());
  ASSERT_TRUE(StepWatchingTheFrame([&] { return FrameOpen(); }, 60));
  EXPECT_FALSE(placement_->Waiting());
  EXPECT_TRUE(placement_->AdOnScreen());
}

struct Switch {
  const char* name;
  const char* parameters;
};

class CrossPromoSwitchTest : public CrossPromoPlacementTest, public testing::WithParamInterface<Switch> {};

TEST_P(CrossPromoSwitchTest, OffOrInReviewNothingIsShown) {
  StartAll(GetParam().parameters);
  ASSERT_TRUE(harness.StepUntil([] { return Services::ConfigReady(); }, 60 * 30));
  harness.StepSeconds(20);  // the creatives are in
  CrossPromo::Show();
  harness.StepSeconds(5);
  EXPECT_FALSE(placement_->GetGameObject().ActiveSelf());
  EXPECT_FALSE(placement_->AdOnScreen());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CrossPromoSwitchTest,
    testing::Values(Switch{"Off", R"({"CROSS_PROMO_ENABLED": "false", "STORE_VERSION": "99.0"})"},
                    Switch{"InReview", R"({"CROSS_PROMO_ENABLED": "true", "STORE_VERSION": "0.1"})"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
