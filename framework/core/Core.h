#pragma once
// Core: the framework's static facade. It holds the configuration tree and the type registry,
// creates the registered services at start-up, initialises them in dependency order, hands them out
// by type and tears them down again.
//
// The composition root fills Core::Types() and then calls Core::Load() once the engine runs:
//
//   auto& types = framework::core::Core::Types();
//   types.Register<core::FrameHostService, core::IFrameHostService>();
//   types.Register<logging::LoggerConfiguratorService, logging::ILoggerConfiguratorService>();
//   types.Register<privacy::ConsentService, privacy::IConsentService>();
//   framework::core::Core::Load();   // reads Core/config.json, may start the services
//
// Start-up chooses one class per configurable service interface (ServiceTypeKey), checks every
// service's RequiredServices, orders them after what they require and after their
// InitializeAfterServices, and initialises them one after the other (an asynchronous service
// completes when it reports). Main thread only.
#include <atomic>
#include <functional>
#include <typeindex>

#include "engine/Event.h"
#include "framework/core/Config.h"
#include "framework/core/TypeRegistry.h"

namespace framework::logging {
class ILoggerConfiguratorService;
}

namespace framework::core {

class IFrameHostService;

class Core {
 public:
  static core::Config& Config();
  static TypeRegistry& Types();

  // Application load: records the main thread, caches the application paths, reads the
  // configuration (then `adjust` changes it, before anything reads it: the composition root points
  // the remote addresses at its run's services), applies the "diagnostics" and "logger" settings,
  // creates the host object and, when "servicesFacade" says initializeCoreAutomatically,
  // initialises. Once per application run (ShutDown ends one).
  static void Load(const std::function<void(core::Config&)>& adjust = {});
  // Reads the resource "Core/config.json" into Config(); false when it is missing or corrupt (the
  // tree then keeps what it had, which at start-up means every node takes its defaults).
  static bool LoadConfig();

  static void Initialize();
  static void Deinitialize();
  // Tear-down at the end of the application run: like Deinitialize, with IsShuttingDown set while it
  // runs; then the registry and the configuration are emptied, and a later Load starts afresh.
  static void ShutDown();

  static bool IsInitialized() { return initialized_.load(); }
  static bool IsInitializing() { return initializing_.load(); }
  static bool IsDeinitializing() { return deinitializing_.load(); }
  static bool IsShuttingDown() { return shuttingDown_.load(); }

  // The service registered under T (its class or one of the bases it was registered with), or
  // null when there is none. Valid until the tear-down.
  template <class T>
  static T* GetService() {
    return static_cast<T*>(FindService(typeid(T)));
  }

  // The well-known services this folder knows of; null when absent.
  static IFrameHostService* FrameHost();
  static logging::ILoggerConfiguratorService* LoggerConfigurator();

  static inline engine::Event<> WillInitialize;
  static inline engine::Event<> InitializationSucceeded;
  static inline engine::Event<> InitializationFailed;
  static inline engine::Event<> WillDeinitialize;
  static inline engine::Event<> Deinitialized;

 private:
  static void* FindService(std::type_index type);

  static inline std::atomic<bool> initialized_{false};
  static inline std::atomic<bool> initializing_{false};
  static inline std::atomic<bool> deinitializing_{false};
  static inline std::atomic<bool> shuttingDown_{false};
  friend struct CoreStartUp;
};

}  // namespace framework::core
