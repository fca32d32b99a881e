#pragma once
// The frame loop and the owner of every scene object, routine and pending destroy.
//
// One frame (Engine::Step / Engine::Frame) runs its phases in the order engine/README.md gives under
// "Frame order"; Runtime::Step numbers them the same way. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/Routine.h"

namespace engine {

class Clock;
class Component;
class GameObject;
class Object;

struct EngineOptions {
  // Frame clock; null means a real steady clock owned by the engine.
  Clock* clock = nullptr;
  std::uint64_t seed = 1;
};

class Runtime {
 public:
  static Runtime& Get();

  void Init(const EngineOptions& options);
  // Destroys every object (OnDestroy runs) and every routine.
  void Shutdown();
  bool IsInitialized() const { return initialized_; }
  // Counts the runs since the process started: 1 in the first Init's run, and one more with every
  // Init after (RunLocal.h).
  std::uint64_t RunNumber() const { return runNumber_; }

  // One frame with the time elapsed on the clock since the last one.
  void Frame();
  // One frame of exactly `unscaledDelta` seconds (tests and fixed-step hosts).
  void Step(double unscaledDelta);

  void SetRenderHook(std::function<void()> hook) { renderHook_ = std::move(hook); }

  // --- objects
  GameObject* CreateGameObject(std::string name, GameObject* parent);
  void Destroy(Object* object, float delaySeconds);
  void DestroyImmediate(Object* object);
  const std::vector<std::unique_ptr<GameObject>>& AllGameObjects() const { return objects_; }
  const std::vector<Component*>& AllComponents() const { return components_; }
  // The living cameras, in creation order (Camera::Main picks among them).
  const std::vector<Component*>& Cameras() const { return cameras_; }

  // --- routines
  RoutineHandle StartRoutine(Component* owner, Routine routine);
  void StopRoutine(RoutineHandle handle);
  void StopRoutinesOf(const Component* owner);
  std::size_t RoutineCount() const;

  // --- scenes
  void RequestSceneLoad(int index) { pendingScene_ = index; }
  // Destroys every object not marked DontDestroyOnLoad.
  void UnloadSceneObjects();

  void BroadcastPause(bool paused);
  bool IsInEndOfFramePhase() const { return inEndOfFramePhase_; }

  // Component lifecycle, called by GameObject/Component.
  void Register(Component* component);
  void Activate(Component* component);
  void Deactivate(Component* component);
  void QueueStart(Component* component);

 private:
  struct UpdateList {
    std::vector<Component*> entries;  // by Component::order_
    bool stale = false;               // something was deactivated since the last sweep
    bool walking = false;             // a pass is over it; index and end are its loop
    std::size_t index = 0, end = 0;
  };
  void RunStarts();
  void RunRoutines(bool endOfFrame);
  void Resume(RoutineState& state);
  void ReapRoutines();
  void RunDestroys();
  void DestroyNow(GameObject* object);
  void DestroyComponentNow(Component* component);
  void CollectGarbage();
  template <bool Late>
  void RunUpdates(UpdateList& list);
  void MarkDestroyPending(Object* object);

  bool initialized_ = false;
  std::uint64_t runNumber_ = 0;
  Clock* clock_ = nullptr;
  std::unique_ptr<Clock> ownedClock_;
  double lastClock_ = 0;

  std::vector<std::unique_ptr<GameObject>> objects_;
  std::vector<Component*> components_;
  std::vector<Component*> cameras_;
  // The active components that still take Update / LateUpdate (see Component::Update). Idle
  // objects — pooled vehicles, hidden panels — leave the lists, so a frame visits only what runs.
  UpdateList updates_, lateUpdates_;
  // Components that only change what a frame looks like (Component::DisplayOnly): their own lists,
  // run right after the others and skipped while Display::Visible() is false.
  UpdateList displayUpdates_, displayLateUpdates_;
  std::uint64_t nextOrder_ = 0;
  void Enlist(Component* c);
  void Insert(UpdateList& list, Component* c);
  std::vector<Component*> pendingStart_, startBatch_;
  std::vector<std::unique_ptr<RoutineState>> routines_, spareStates_;
  std::uint64_t nextRoutineId_ = 0;
  std::uint64_t nextSerial_ = 0;
  bool routinesDirty_ = false;

  struct PendingDestroy {
    Object* object;
    double dueTime;
  };
  std::vector<PendingDestroy> destroyQueue_, destroyBatch_;
  // What died since the last collection: serials of components and objects (objects_ and components_
  // are in creation order, so serials find them), and the objects that lost a component.
  std::vector<std::uint64_t> deadComponents_, deadObjects_;
  std::vector<GameObject*> lostComponents_;
  std::uint64_t nextObjectSerial_ = 0;
  bool garbage_ = false;
  int pendingScene_ = -1;
  bool inEndOfFramePhase_ = false;
  bool inFrame_ = false;

  std::function<void()> renderHook_;
};

// Static facade over the runtime for hosts and tests.
class Engine {
 public:
  static void Init(const EngineOptions& options = {}) { Runtime::Get().Init(options); }
  static void Shutdown() { Runtime::Get().Shutdown(); }
  static void Frame() { Runtime::Get().Frame(); }
  static void Step(double unscaledDelta) { Runtime::Get().Step(unscaledDelta); }
  static void SetRenderHook(std::function<void()> hook) { Runtime::Get().SetRenderHook(std::move(hook)); }
};

}  // namespace engine
