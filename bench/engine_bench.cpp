// Frame cost of the engine itself: an empty scene and a scene of 1,000 updating objects.
#include <benchmark/benchmark.h>

#include "engine/GameObject.h"
#include "engine/Runtime.h"
#include "engine/Time.h"

namespace {

// Every update reads the object's angles and writes them back, so each object costs one transform
// change a frame. A 1/60 s step turns it by 90 / 60 = 1.5 degrees.
class Spinner : public engine::Component {
 protected:
  void Update() override {
    auto& go = GetGameObject();
    go.SetLocalEulerAngles(go.LocalEulerAngles() + glm::vec3(0, 90.0f * engine::Time::DeltaTime(), 0));
  }
};

void BM_EmptySceneFrame(benchmark::State& state) {
  engine::ManualClock clock;
  engine::Engine::Init({&clock, 1});
  for (auto _ : state) {
    // The clock is stepped by hand, so the simulated time per frame stays the same however long
    // the frame really took.
    clock.Advance(1.0 / 60);
    engine::Engine::Frame();
  }
  engine::Engine::Shutdown();
}
BENCHMARK(BM_EmptySceneFrame);

void BM_ThousandObjectFrame(benchmark::State& state) {
  engine::ManualClock clock;
  engine::Engine::Init({&clock, 1});
  for (int i = 0; i < 1000; ++i)
    engine::GameObject::Create("Spinner")->AddComponent<Spinner>();
  for (auto _ : state) {
    clock.Advance(1.0 / 60);
    engine::Engine::Frame();
  }
  // One item is one object's update, 1000 to a frame.
  state.SetItemsProcessed(state.iterations() * 1000);
  engine::Engine::Shutdown();
}
BENCHMARK(BM_ThousandObjectFrame);

}  // namespace
