#pragma once
// The two kinds of framework service. Core creates them, starts them in dependency order and tears
// them down; nobody else calls Initialize or Deinitialize. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/Event.h"
#include "engine/Task.h"

namespace framework::core {

class ICoreServiceBase : public std::enable_shared_from_this<ICoreServiceBase> {
 public:
  virtual ~ICoreServiceBase() = default;
  virtual bool IsInitialized() const = 0;
  virtual void Deinitialize() = 0;
};

// Starts synchronously: the service is ready when Initialize returns, and failed when it throws.
class CoreService : public ICoreServiceBase {
 public:
  void Initialize();
  bool IsInitialized() const final { return initialized_; }
  void Deinitialize() final;

 protected:
  virtual void OnInitialize() {}
  virtual void OnDeinitialize() {}

 private:
  bool initialized_ = false;
};

// Starts asynchronously: Initialize begins the work (InitializeAsync) and reports later through the
// events and the callback, on the main thread. The work failed when its task fails. A tear-down
// while the work is still running makes its late outcome count for nothing.
class AsyncCoreService : public ICoreServiceBase {
 public:
  using Callback = std::function<void(bool succeeded)>;

  void Initialize(Callback callback = {});
  bool IsInitialized() const final { return initialized_; }
  bool IsInitializing() const { return initializing_; }
  void Deinitialize() final;

  engine::Event<> WillInitialize;
  engine::Event<> InitializationSucceeded;
  engine::Event<> InitializationFailed;
  engine::Event<> WillDeinitialize;
  engine::Event<> Deinitialized;

 protected:
  virtual engine::Task<> InitializeAsync() = 0;
  virtual void OnDeinitialize() {}

 private:
  static engine::Task<> Run(std::shared_ptr<ICoreServiceBase> keepAlive, AsyncCoreService* self,
                            std::uint64_t generation, Callback callback);

  bool initialized_ = false;
  bool initializing_ = false;
  std::uint64_t generation_ = 0;
};

}  // namespace framework::core
