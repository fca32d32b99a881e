/*
 * Turns each delayed call into a routine on a shared invoker object, which counts frames and
 * unscaled time until both limits are met.
 */
#include "game/ui/toolkit/MethodInvoker.h"

#include "engine/Time.h"

namespace game::ui {

MethodInvoker* MethodInvoker::Instance() {
  if (auto* invoker = engine::FindInstance(_instance)) return invoker;
  _instance = engine::GameObject::Create("MethodInvoker")->AddComponent<MethodInvoker>();
  return _instance.Get();
}

void MethodInvoker::Delay(Action method, int frames) {
  // Zero seconds leaves the frame count alone to decide.
  Schedule({std::move(method), 0, frames});
}
void MethodInvoker::Delay(Action method, float seconds) {
  Schedule({std::move(method), seconds, 0});
}

void MethodInvoker::Schedule(InvokeSettings settings) {
  MethodInvoker* invoker = Instance();
  invoker->StartRoutine(invoker->Run(std::move(settings)));
}

engine::Routine MethodInvoker::Run(InvokeSettings settings) {
  // Waiting before counting keeps the call out of the caller's own frame; with `frames` = 1 the
  // count reaches 1 right after this wait.
  co_await engine::NextFrame();
  double elapsed = 0;
  int count = 0;
  while (true) {
    elapsed += engine::Time::UnscaledDeltaTime();
    ++count;
    // A little slack so that summed frame times reach a whole number of frames exactly.
    if (elapsed + 1e-6 >= settings.seconds && count >= settings.frames) break;
    co_await engine::NextFrame();
  }
  if (settings.method) settings.method();
}

}  // namespace game::ui
