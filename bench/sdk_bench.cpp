// The SDK in steady play: the facade, both mechanisms, the adapter and the services bridge running
// on a simulated device with the stand-ins, adverts loaded and waiting. A frame between adverts
// should cost the SDK nothing and allocate nothing; with the advert inspector listening and its
// trace open (inspector:1) too.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "app/alloc/AllocationCounter.h"
#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/Runtime.h"
#include "engine/Time.h"
#include "game/services/Services.h"
#include "game/state/Manager.h"
#include "platform/Device.h"
#include "platform/outside/StandIns.h"
#include "sdk/Consent.h"
#include "sdk/QVSDK.h"
#include "sdk/inspector/Inspector.h"

namespace {

class GrantedConsents final : public sdk::IConsents {
 public:
  bool ServiceAvailable() const override { return true; }
  sdk::ConsentAnswer PrivacyPolicy() const override { return sdk::ConsentAnswer::Granted; }
  sdk::ConsentAnswer Analytics() const override { return sdk::ConsentAnswer::Granted; }
  sdk::ConsentAnswer AdvertisingIdentifier() const override { return sdk::ConsentAnswer::Granted; }
  engine::Event<>& Changed() override { return changed_; }
  engine::Task<> AskPrivacyPolicyAndAnalytics() override { co_return; }
  engine::Task<> AskAdvertisingIdentifier() override { co_return; }

 private:
  engine::Event<> changed_;
};

void BM_SdkSteadyFrame(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "roadside-sdk-bench";
  std::filesystem::create_directories(dir);
  engine::ManualClock clock;
  engine::Application::SetPersistentDataPath(dir);
  engine::Application::SetResourcesPath(std::filesystem::path(ROADSIDE_CONTENT_DIR) / "resources");
  engine::Engine::Init({&clock, 1});
  platform::outside::RegisterProfileSections();
  // What the program's run context owns.
  platform::DeviceRun device;
  game::state::ManagerRun game;
  game::services::AdStats ads;
  sdk::SdkRun sdk;
  game::state::Manager::UseRun(&game);
  platform::Device::Install(device);
  auto standIns = std::make_unique<platform::outside::StandIns>(platform::outside::StandInSettings{});
  GrantedConsents consents;
  sdk::Consents::Set(&consents);
  sdk::inspector::Inspector inspector;
  const bool inspected = state.range(0) == 1;
  // The inspector's log lines of the start-up are not what is measured.
  const auto console = engine::Debug::SetSink([](engine::LogType, std::string_view) {});
  if (inspected) {
    if (!inspector.OpenTrace(dir / "trace.jsonl")) state.SkipWithError("no trace");
    sdk.decisions = &inspector;
  }
  game::services::Services::Create(
      ads, inspected ? static_cast<sdk::ads::IDecisionSink&>(inspector) : sdk::ads::NullDecisionSink());
  sdk::QVSDK::StartQVSDK(sdk);
  auto step = [&] {
    clock.Advance(1.0 / 60.0);
    engine::Engine::Frame();
    if (inspected) inspector.EndFrame();
  };
  // Warm up: the adapter starts, a video and an interstitial load.
  for (int i = 0; i < 60 * 30; ++i)
    step();
  if (!sdk::QVSDK::InitializationComplete()) state.SkipWithError("the adverts did not start");
  const auto before = app::AllocationCount();
  for (auto _ : state) {
    step();
    benchmark::DoNotOptimize(sdk::QVSDK::IsRewardedReady("DEFAULT"));
  }
  const auto allocations = app::AllocationCount() - before;
  state.counters["allocs_per_frame"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations());
  engine::Engine::Shutdown();
  game::state::Manager::UseRun(nullptr);
  (void)inspector.CloseTrace();
  sdk::Consents::Set(nullptr);
  engine::Debug::SetSink(console);
  standIns.reset();
  platform::Device::Uninstall();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SdkSteadyFrame)->ArgName("inspector")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
