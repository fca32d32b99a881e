/*
 * Wraps a service's own start and stop work in state flags and, for asynchronous services, events
 * and a generation number that Run compares to recognise an outdated outcome.
 */
#include "framework/core/CoreService.h"

#include "framework/core/Exceptions.h"
#include "framework/logging/Log.h"

namespace framework::core {

using logging::Log;

// If OnInitialize throws, the flag stays false and the exception reaches the caller, which counts
// it as the failure.
void CoreService::Initialize() {
  OnInitialize();
  initialized_ = true;
}

void CoreService::Deinitialize() {
  OnDeinitialize();
  initialized_ = false;
}

void AsyncCoreService::Initialize(Callback callback) {
  if (initializing_ || initialized_) {
    Log::Warning("Service initialization was asked for again while it is running or done; ignored.");
    return;
  }
  initializing_ = true;
  WillInitialize.Invoke();
  // A service created through the registry is shared-owned: keep it alive until its work reports.
  Run(weak_from_this().lock(), this, ++generation_, std::move(callback)).Forget();
}

// keepAlive is unused in the body but holds the service while the coroutine is suspended, and also
// when the callback makes Core release it.
engine::Task<> AsyncCoreService::Run(std::shared_ptr<ICoreServiceBase> keepAlive, AsyncCoreService* self,
                                     std::uint64_t generation, Callback callback) {
  bool succeeded = true;
  std::string failure;
  try {
    co_await self->InitializeAsync();
  } catch (const std::exception& e) {
    succeeded = false;
    failure = Exceptions::Describe(e);
  } catch (...) {
    succeeded = false;
    failure = "unknown error";
  }
  // Leaves without events or callback, since Deinitialize has already reset the flags.
  if (self->generation_ != generation) co_return;  // torn down meanwhile
  self->initializing_ = false;
  self->initialized_ = succeeded;
  if (!succeeded) Log::ErrorFormat("Asynchronous service initialization failed:\n{0}", failure);
  (succeeded ? self->InitializationSucceeded : self->InitializationFailed).Invoke();
  if (callback) callback(succeeded);
}

void AsyncCoreService::Deinitialize() {
  // Comes first, so work still running is outdated before any listener reacts.
  ++generation_;
  initializing_ = false;
  WillDeinitialize.Invoke();
  OnDeinitialize();
  initialized_ = false;
  Deinitialized.Invoke();
}

}  // namespace framework::core
