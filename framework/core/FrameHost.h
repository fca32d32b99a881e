#pragma once
// The framework's host object in the scene: a component on a "Framework" object that survives scene
// loads and runs the main-thread dispatcher every frame. FrameHostService lends its routines to
// services that are not scene objects themselves. Main thread only.
#include <string_view>

#include "engine/GameObject.h"
#include "engine/Routine.h"
#include "framework/core/CoreService.h"

namespace framework::core {

class FrameworkHost final : public engine::Component {
 public:
  static constexpr std::string_view ObjectName = "Framework";

  // The host, created when missing; null while the engine is not running.
  static FrameworkHost* Ensure();
  static FrameworkHost* Instance();

 protected:
  void Update() override;
};

class IFrameHostService {
 public:
  static constexpr std::string_view TypeName = "framework.core.IFrameHostService";
  virtual ~IFrameHostService() = default;
  // Runs a frame-stepped routine on the host object; an empty handle when there is no host.
  virtual engine::RoutineHandle StartRoutine(engine::Routine routine) = 0;
  virtual void StopRoutine(engine::RoutineHandle handle) = 0;
};

class FrameHostService final : public CoreService, public IFrameHostService {
 public:
  static constexpr std::string_view TypeName = "framework.core.FrameHostService";
  engine::RoutineHandle StartRoutine(engine::Routine routine) override;
  void StopRoutine(engine::RoutineHandle handle) override;

 protected:
  void OnDeinitialize() override;

 private:
  engine::Weak<FrameworkHost> host_;
};

}  // namespace framework::core
