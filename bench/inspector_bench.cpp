// The advert inspector itself: hearing a decision (with its trace open and written a batch a frame)
// must allocate nothing, and the overlay's pages, made a few times a second while it is shown,
// cost what they cost only then.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/alloc/AllocationCounter.h"
#include "engine/Debug.h"
#include "sdk/inspector/Inspector.h"

namespace {

using sdk::ads::AdFormat;
using sdk::ads::AdSource;

// Each refusal is a log line too; the console that would print it is left out of the measure.
struct QuietConsole {
  engine::Debug::Sink previous = engine::Debug::SetSink([](engine::LogType, std::string_view) {});
  ~QuietConsole() { engine::Debug::SetSink(previous); }
};

sdk::ads::Decision PacingRefusal() {
  sdk::ads::Decision d;
  d.format = AdFormat::Interstitial;
  d.reason = sdk::ads::Reason::PacingInterval;
  d.value = 23;
  d.limit = 60;
  return d;
}

// One decision, a supply event and the game's request per iteration; the trace's batch written every
// 8 iterations, as a frame with several decisions would.
void BM_InspectorHearsADecision(benchmark::State& state) {
  const auto trace = std::filesystem::temp_directory_path() / "roadside-inspector-bench.jsonl";
  const QuietConsole quiet;
  sdk::inspector::Inspector inspector;
  if (!inspector.OpenTrace(trace)) state.SkipWithError("no trace");
  const sdk::ads::Decision decision = PacingRefusal();
  // Warm up: the trace file's buffer and the log's.
  for (int i = 0; i < 1000; ++i) {
    inspector.Request(AdFormat::Interstitial, "after_shop");
    inspector.Decide(decision);
    if (i % 8 == 0) inspector.EndFrame();
  }
  const auto before = app::AllocationCount();
  std::int64_t n = 0;
  for (auto _ : state) {
    inspector.Request(AdFormat::Interstitial, "after_shop");
    inspector.Supply(AdFormat::Interstitial, AdSource::Network, sdk::ads::SupplyEvent::Failed, "NO_FILL", 2);
    inspector.Decide(decision);
    if (++n % 8 == 0) inspector.EndFrame();
  }
  state.counters["allocs_per_decision"] =
      static_cast<double>(app::AllocationCount() - before) / static_cast<double>(state.iterations());
  (void)inspector.CloseTrace();
  std::filesystem::remove(trace);
}
BENCHMARK(BM_InspectorHearsADecision);

void BM_InspectorPages(benchmark::State& state) {
  const QuietConsole quiet;
  sdk::inspector::Inspector inspector;
  for (int i = 0; i < 100; ++i)
    inspector.Decide(PacingRefusal());
  for (auto _ : state)
    benchmark::DoNotOptimize(inspector.Pages());
}
BENCHMARK(BM_InspectorPages)->Unit(benchmark::kMicrosecond);

}  // namespace
