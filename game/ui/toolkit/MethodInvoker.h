#pragma once
// Delayed calls on the main thread, run by the scene's invoker object:
//
//   MethodInvoker::Delay([] { ShowLevelUp(); }, 0.75f);  // after 0.75 s of unscaled time
//   MethodInvoker::Delay([] { Hide(); }, 1);              // on the next frame
//
// A call always waits at least one frame, then runs on the first frame by which both its seconds
// (unscaled) and its frames have passed. Calls live on the invoker object, so they are lost with it
// (a scene change, for example). Main thread only.
#include "engine/GameObject.h"
#include "engine/Routine.h"
#include "game/ui/toolkit/Action.h"

namespace game::ui {

class MethodInvoker : public engine::Component {
 public:
  struct InvokeSettings {
    Action method;
    float seconds = 0;
    int frames = 0;
  };

  static void Delay(Action method, int frames);
  static void Delay(Action method, float seconds);

  // The scene's invoker: looked up on first use and again once the cached one was destroyed; made
  // when the scene has none, so a delayed call is never dropped for want of one.
  static MethodInvoker* Instance();

 private:
  static void Schedule(InvokeSettings settings);
  engine::Routine Run(InvokeSettings settings);

  static inline engine::Weak<MethodInvoker> _instance;
};

}  // namespace game::ui
