#include "tests/support/Harness.h"

#include <random>

#include "engine/Application.h"
#include "engine/Input.h"
#include "engine/Runtime.h"
#include "engine/Ui.h"

// Test servers use cpp-httplib, which is not built with the thread sanitizer: its function-local
// statics are guarded by inline atomic checks the sanitizer cannot see, so two server threads using
// one look like a race. Only frames inside that library are silenced; our own code stays fully
// checked. It lives here because every test binary links the harness, and only one definition may
// exist per binary.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libcpp-httplib.so\n";
}

namespace testing_support {

Harness::Harness(HarnessOptions options) {
  std::random_device rd;
  dataDir_ = std::filesystem::temp_directory_path() /
             ("roadside-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(dataDir_);
  engine::Application::SetPersistentDataPath(dataDir_);
  engine::Input::SetScreenSize(options.screenSize);
  engine::WallClock::Set(options.wallClock);
  engine::Engine::Init({&clock_, options.seed});
}

Harness::~Harness() {
  engine::Engine::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(dataDir_, ec);
}

void Harness::Step(int frames, double dt) {
  for (int i = 0; i < frames; ++i) {
    clock_.Advance(dt);
    engine::Engine::Frame();
  }
}

void Harness::StepSeconds(double seconds, double dt) {
  const double end = engine::Time::UnscaledTimeAsDouble() + seconds - 1e-9;
  while (engine::Time::UnscaledTimeAsDouble() < end)
    Step(1, dt);
}

bool Harness::StepUntil(const std::function<bool()>& condition, int maxFrames, double dt) {
  for (int i = 0; i < maxFrames; ++i) {
    if (condition()) return true;
    Step(1, dt);
  }
  return condition();
}

bool Harness::Press(engine::GameObject* widget) {
  if (!widget || !widget->ActiveInHierarchy()) return false;
  const glm::vec2 at = engine::EventSystem::ScreenCenterOf(*widget);
  engine::GameObject* hit = engine::EventSystem::HitTest(at);
  // The press counts when it lands on the widget or on something inside it.
  bool inside = false;
  for (engine::GameObject* g = hit; g; g = g->Parent())
    if (g == widget) inside = true;
  if (!inside) return false;
  engine::Input::PointerDown(at);
  Step();
  engine::Input::PointerUp(at);
  Step();
  return true;
}

bool Harness::Press(const std::string& objectName) {
  return Press(engine::GameObject::Find(objectName));
}

}  // namespace testing_support
