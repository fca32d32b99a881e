// The cross-promotion square's creative looping into a 256x256 texture through the frame loop, with
// frames drawn (`drawn:1`, a window) and not (`drawn:0`, a headless run between its pictures of the
// screen). Not drawn, the player follows the file's noted timeline: no picture is decoded,
// converted or copied, and the texture stands still. `steady`: a frame once several passes have
// gone by; `first_pass`: a fresh start of the file with nothing kept or noted yet, the one pass per
// file that still decodes (into the texture when drawn, without converting when not).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/alloc/AllocationCounter.h"
#include "engine/Display.h"
#include "engine/GameObject.h"
#include "engine/Runtime.h"
#include "engine/Time.h"
#include "engine/Video.h"

namespace {

const std::string kCreative = std::string(ROADSIDE_CONTENT_DIR) + "/services/creatives/carwash/video.mp4";

struct Square {
  Square(bool drawn) {
    engine::Engine::Init({&clock, 1});
    engine::Display::SetVisible(drawn);
    player = engine::GameObject::Create("Square")->AddComponent<engine::VideoPlayer>();
    player->SetTargetTexture(texture);
    player->SetAudioOutputMode(engine::VideoAudioOutputMode::None);
    player->SetLooping(true);
  }
  ~Square() {
    engine::Display::SetVisible(true);
    engine::Engine::Shutdown();
  }
  void Frame() {
    clock.Advance(1.0 / 60);
    engine::Engine::Frame();
  }
  engine::ManualClock clock;
  std::shared_ptr<engine::RenderTexture> texture = std::make_shared<engine::RenderTexture>(256, 256);
  engine::VideoPlayer* player = nullptr;
};

void BM_SquareFrameSteady(benchmark::State& state) {
  if (!std::filesystem::exists(kCreative)) {
    state.SkipWithError("no sample creative");
    return;
  }
  engine::VideoPlayer::ForgetKeptPasses();
  Square square(state.range(0) != 0);
  square.player->SetUrl(kCreative);
  for (int i = 0; i < 600; ++i)  // ten seconds: five passes of the two-second creative
    square.Frame();
  const auto allocations = app::AllocationCount();
  const auto version = square.texture->Version();
  for (auto _ : state)
    square.Frame();
  const auto frames = static_cast<double>(state.iterations());
  state.counters["allocs_per_frame"] = static_cast<double>(app::AllocationCount() - allocations) / frames;
  state.counters["texture_changes_per_frame"] = static_cast<double>(square.texture->Version() - version) / frames;
  if (!square.player->IsPlaying()) state.SkipWithError("the video stopped");
}
BENCHMARK(BM_SquareFrameSteady)->ArgName("drawn")->Arg(0)->Arg(1);

// One whole first pass (120 frames of the two-second creative), opened afresh each time.
void BM_SquareFirstPass(benchmark::State& state) {
  if (!std::filesystem::exists(kCreative)) {
    state.SkipWithError("no sample creative");
    return;
  }
  Square square(state.range(0) != 0);
  for (auto _ : state) {
    state.PauseTiming();
    engine::VideoPlayer::ForgetKeptPasses();
    state.ResumeTiming();
    square.player->SetUrl(kCreative);
    for (int i = 0; i < 120; ++i)
      square.Frame();
  }
}
BENCHMARK(BM_SquareFirstPass)->ArgName("drawn")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
