// One request answered by the embedded services in a headless run: over loopback (curl's worker, the
// server's threads, the frame that is due waiting for the socket) and in process (answered inside
// Send). Each iteration sends the request and steps frames until its answer is delivered; the
// frames of an empty engine cost next to nothing beside it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/Host.h"
#include "engine/Runtime.h"
#include "engine/Time.h"
#include "engine/WebRequest.h"
#include "services/Server.h"

namespace {

enum Route { kImpression, kEvent, kQueue };

engine::WebRequest RequestFor(Route route, const std::string& base) {
  switch (route) {
    case kImpression:
      return engine::WebRequest::Get(base + "/track/impression/com.qvgames.diner?unit=banner");
    case kEvent:
      return engine::WebRequest::Post(base + "/api/event", R"({"event_type": "display"})",
                                      "application/json");
    case kQueue:
      break;
  }
  return engine::WebRequest::Post(
      base + "/api/queue",
      R"({"app_id": "com.tarvolo.roadside", "ad_units": ["banner", "video", "interstitial"]})",
      "application/json");
}

void Answer(benchmark::State& state, bool inProcess) {
  const auto route = static_cast<Route>(state.range(0));
  engine::ManualClock clock;
  engine::Engine::Init({&clock, 1});
  engine::WebRequests::SetSimulatedTime(true);
  services::ServerOptions options;
  options.contentDir = std::filesystem::path(ROADSIDE_CONTENT_DIR) / "services";
  std::string error;
  auto server = services::Server::Start(options, error);
  if (!server) {
    state.SkipWithError(error.c_str());
    return;
  }
  auto transport = app::InProcessServices(*server);
  if (inProcess) engine::WebRequests::ServeInProcess(server->Url(), transport.get());
  const engine::WebRequest request = RequestFor(route, server->Url());
  for (auto _ : state) {
    bool answered = false;
    request.Send([&answered](const engine::WebResponse& r) {
      answered = true;
      benchmark::DoNotOptimize(r.StatusCode());
    });
    while (!answered) {
      clock.Advance(1.0 / 60);
      engine::Engine::Frame();
    }
  }
  engine::WebRequests::ServeInProcess({}, nullptr);
  engine::Engine::Shutdown();
  server->Stop();
}

void BM_ServicesOverLoopback(benchmark::State& state) {
  Answer(state, false);
}
void BM_ServicesInProcess(benchmark::State& state) {
  Answer(state, true);
}
// 0: an impression (GET, a two-byte answer), 1: an event (POST, JSON read), 2: the waterfall queue
// (POST, the catalogue read and an answer built).
BENCHMARK(BM_ServicesOverLoopback)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServicesInProcess)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace
