// A drawn frame of the window: the game's world scene at upgrade level 25 in the window's own size
// for the ready phone (443x960), drawn into the window's surface as it is without a GPU. SDL's dummy
// video driver stands in for the display, so this runs anywhere; on a real X server the frame then
// costs one shared-memory image copy more. Also counts heap allocations per drawn frame once
// warmed up, which must be zero.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "app/alloc/AllocationCounter.h"
#include "bench/WorldScene.h"
#include "render/Window.h"

namespace {

void BM_WindowFrameWorldScene(benchmark::State& state) {
  bench::WorldScene scene("roadside-window-bench", 25);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  auto window = render::Window::Open("Roadside", {443, 960}, {.vsync = false, .maxFramesPerSecond = 0});
  if (!window) {
    state.SkipWithError("no window, even on SDL's dummy video driver");
    return;
  }
  // Warm up as render_bench does: a minute of play, the last second of it drawn.
  for (int i = 0; i < 60 * 60; ++i) {
    window->PumpEvents();
    scene.Step();
    if (i >= 59 * 60) window->Present();
  }
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    window->PumpEvents();
    scene.Step();
    state.ResumeTiming();
    const std::uint64_t before = app::AllocationCount();
    window->Present();
    allocations += app::AllocationCount() - before;
  }
  const double frames = static_cast<double>(state.iterations());
  state.counters["allocs_per_frame"] = frames > 0 ? static_cast<double>(allocations) / frames : 0;
  state.counters["surface"] = window->RendererName() == "surface" ? 1 : 0;
  if (app::CanCountAllocations() && allocations != 0) {
    const std::string message =
        std::to_string(allocations) + " allocations in " + std::to_string(state.iterations()) + " frames";
    state.SkipWithError(message.c_str());
  }
  window.reset();  // before the scene shuts the engine down
}
BENCHMARK(BM_WindowFrameWorldScene)->Unit(benchmark::kMillisecond);

}  // namespace
