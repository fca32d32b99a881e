/*
 * Keeps one component alive across scene loads to drive per-frame work. Its Update drains the
 * callbacks queued in ThreadUtility, and FrameHostService borrows the same component to run
 * routines, fetching it on the first StartRoutine. Both the lookup cache and the service hold it
 * weakly, so neither owns it.
 */
#include "framework/core/FrameHost.h"

#include "engine/Runtime.h"
#include "framework/core/ThreadUtility.h"
#include "framework/logging/Log.h"

namespace framework::core {
namespace {
engine::Weak<FrameworkHost>& Cache() {
  static engine::Weak<FrameworkHost> cache;
  return cache;
}
}  // namespace

FrameworkHost* FrameworkHost::Instance() {
  return engine::FindInstance(Cache());
}

FrameworkHost* FrameworkHost::Ensure() {
  if (!engine::Runtime::Get().IsInitialized()) return nullptr;
  if (auto* host = Instance()) return host;
  auto* object = engine::GameObject::Create(std::string(ObjectName));
  engine::GameObject::DontDestroyOnLoad(object);
  auto* host = object->AddComponent<FrameworkHost>();
  // Caching the new component lets the next Instance call start from it instead of an empty
  // reference.
  Cache() = host;
  return host;
}

void FrameworkHost::Update() {
  ThreadUtility::InvokeAwaitingCallbacks();
}

engine::RoutineHandle FrameHostService::StartRoutine(engine::Routine routine) {
  // The host is looked up again whenever the weak reference is empty, so a service used before the
  // engine was running picks one up on a later call.
  if (!host_) host_ = FrameworkHost::Ensure();
  if (!host_) {
    logging::Log::Warning("No framework host object to run the routine on; the routine is dropped.");
    return {};
  }
  return host_->StartRoutine(std::move(routine));
}

void FrameHostService::StopRoutine(engine::RoutineHandle handle) {
  if (host_) host_->StopRoutine(handle);
}

void FrameHostService::OnDeinitialize() {
  if (host_) host_->StopAllRoutines();
}

}  // namespace framework::core
