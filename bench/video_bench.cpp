// The cross-promotion square's video: a frame of the engine with the player looping a creative into
// a texture. The first pass decodes (FFmpeg wraps every picture and packet in small
// reference-counted buffers of its own, so it allocates on each new picture) and is kept; later
// passes replay it, so a warm frame allocates nothing (allocs_per_frame, every malloc of the main
// thread). The decode cost per picture is the frame budget that matters for videos too long to
// keep: a 60 Hz frame has 16.7 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/alloc/AllocationCounter.h"
#include "engine/GameObject.h"
#include "engine/Runtime.h"
#include "engine/Time.h"
#include "engine/Video.h"

namespace {

const std::string kCreative = std::string(ROADSIDE_CONTENT_DIR) + "/services/creatives/carwash/video.mp4";

void BM_SquareVideoFrame(benchmark::State& state) {
  if (!std::filesystem::exists(kCreative)) {
    state.SkipWithError("no sample creative");
    return;
  }
  engine::ManualClock clock;
  engine::Engine::Init({&clock, 1});
  auto texture = std::make_shared<engine::RenderTexture>(256, 256);
  auto* player = engine::GameObject::Create("Square")->AddComponent<engine::VideoPlayer>();
  player->SetTargetTexture(texture);
  player->SetAudioOutputMode(engine::VideoAudioOutputMode::None);
  player->SetLooping(true);
  player->SetUrl(kCreative);
  for (int i = 0; i < 600; ++i) {  // warm up: ten seconds, several passes through the video
    clock.Advance(1.0 / 60);
    engine::Engine::Frame();
  }
  const auto allocations = app::AllocationCount();
  const auto pictures = player->PicturesShown();
  for (auto _ : state) {
    clock.Advance(1.0 / 60);
    engine::Engine::Frame();
  }
  const auto frames = static_cast<double>(state.iterations());
  const auto decoded = static_cast<double>(player->PicturesShown() - pictures);
  const auto made = static_cast<double>(app::AllocationCount() - allocations);
  state.counters["allocs_per_frame"] = made / frames;
  state.counters["allocs_per_picture"] = decoded > 0 ? made / decoded : 0;
  state.counters["pictures_per_frame"] = decoded / frames;
  state.counters["replaying"] = player->IsReplayingKeptPass() ? 1 : 0;
  if (!player->IsPlaying()) state.SkipWithError("the video stopped");
  engine::Engine::Shutdown();
}
BENCHMARK(BM_SquareVideoFrame);

// One picture decoded and scaled into the square's texture, the work a frame does when a new
// picture is due.
void BM_DecodeAndScalePicture(benchmark::State& state) {
  auto decoder = engine::VideoDecoder::Open(kCreative);
  if (!decoder) {
    state.SkipWithError(decoder.Reason().c_str());
    return;
  }
  engine::RenderTexture texture(256, 256);
  for (auto _ : state) {
    if ((*decoder)->Next() != engine::VideoDecoder::Step::Picture) {
      state.PauseTiming();
      (*decoder)->Rewind();
      state.ResumeTiming();
      continue;
    }
    (*decoder)->CopyTo(texture);
  }
}
BENCHMARK(BM_DecodeAndScalePicture);

}  // namespace
