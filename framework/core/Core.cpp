/*
 * Runs the service life cycle on one shared CoreState: the registry's service entries are narrowed
 * to one class per configurable interface, checked, ordered, created and then started one at a
 * time. Initialize passes the entry list through Choose, CheckRequired, Order and Create, and a
 * refusal at one of these steps ends the start-up through Fail. Advance then starts the services
 * and stops whenever an asynchronous one has yet to report; OnAsyncOutcome picks the run up again.
 * Fail and Deinitialize both go through TearDown, which empties the service list and makes reports
 * still under way stale.
 */
#include "framework/core/Core.h"

#include <algorithm>
#include <optional>

#include "engine/Application.h"
#include "engine/MainThread.h"
#include "engine/Strings.h"
#include "framework/core/Application.h"
#include "framework/core/ConfigNodes.h"
#include "framework/core/Exceptions.h"
#include "framework/core/FrameHost.h"
#include "framework/core/ThreadUtility.h"
#include "framework/logging/Log.h"
#include "framework/logging/LoggerConfigurator.h"

namespace framework::core {

using logging::Log;
using Entry = TypeRegistry::Entry;

namespace {

// One created service. `object` owns it, while `base` and `views` are plain pointers into the same
// object and must not outlive it. The entry belongs to the registry.
struct Service {
  const Entry* entry = nullptr;
  std::shared_ptr<void> object;
  ICoreServiceBase* base = nullptr;
  std::vector<std::pair<std::type_index, void*>> views;  // the pointer handed out per service type
  bool started = false;
};

// During start-up `next` splits `services`: those before it have reported, the one at it is being
// started or is next in line, and those after it are untouched.
struct CoreState {
  core::Config config;
  TypeRegistry types;
  bool loaded = false;
  std::vector<Service> services;  // in initialisation order
  std::size_t next = 0;           // the service being initialised
  bool waiting = false;           // for an asynchronous service to report
  bool advancing = false;
  std::uint64_t generation = 0;  // outcomes of an earlier start-up are ignored
  std::vector<std::string> ignoredFailures;
};

// Built on first use, so types can be registered and the configuration touched before Load runs.
CoreState& State() {
  static CoreState state;
  return state;
}

// Compares with the exact types listed at registration; a base class that was not listed there
// does not count. `e.service` must not be null.
bool Lists(const Entry& e, std::type_index type) {
  return std::any_of(e.service->types.begin(), e.service->types.end(),
                     [&](const TypeRegistry::ServiceType& t) { return t.ref.type == type; });
}

std::string JoinNames(const std::vector<std::string>& names, std::string_view separator) {
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += separator;
    out += n;
  }
  return out;
}

}  // namespace

// The start-up algorithm, kept out of the header.
struct CoreStartUp {
  // One class per configurable service type, then every other registered service class.
  static std::optional<std::vector<const Entry*>> Choose() {
    auto& state = State();
    std::vector<const Entry*> services;
    for (const auto& e : state.types.Entries())
      if (e.service) services.push_back(&e);

    // An error only clears this flag, so one run logs every wrong class name in the configuration
    // before the start-up is refused.
    bool ok = true;
    std::vector<std::type_index> seen;
    std::vector<const Entry*> skipped;
    for (const Entry* e : services) {
      // Begins at the second listed type, so the first one is not looked up as a configurable
      // interface.
      for (std::size_t i = 1; i < e->service->types.size(); ++i) {
        const auto& type = e->service->types[i];
        // Several classes can list the same interface; it is settled once, when the first of them
        // is reached.
        if (!type.key || std::find(seen.begin(), seen.end(), type.ref.type) != seen.end()) continue;
        seen.push_back(type.ref.type);
        const std::string configured(engine::Trim(state.config.GetValue(type.key->TypeKey)));
        const std::string name = configured.empty() ? std::string(type.key->DefaultType) : configured;
        const Entry* chosen = state.types.Find(name);
        const bool implements = chosen && chosen->service && Lists(*chosen, type.ref.type);
        if (!configured.empty() && !implements) {
          Log::ErrorFormat("'{0}' is not an implementation of '{1}'. Invalid 'Services Facade Config'.",
                           configured, type.ref.name);
          ok = false;
          continue;
        }
        // A configured name must fit, but a default that is missing or unsuitable is tolerated:
        // `chosen` becomes null and the first candidate in registration order wins. With A and B
        // registered, nothing configured and an unregistered default, A is kept and B goes to
        // `skipped`.
        if (!implements) chosen = nullptr;
        for (const Entry* candidate : services) {
          if (!Lists(*candidate, type.ref.type)) continue;
          if (!chosen) chosen = candidate;  // the default class is not in this build: take the first
          if (candidate != chosen) skipped.push_back(candidate);
        }
      }
    }
    if (!ok) return std::nullopt;
    // Removal waits until all interfaces are settled. A class that loses at one interface is
    // dropped altogether, even where another interface chose it.
    std::erase_if(services, [&](const Entry* e) {
      return std::find(skipped.begin(), skipped.end(), e) != skipped.end();
    });
    return services;
  }

  // Each required type needs exactly one implementation among the chosen services: none is
  // reported as missing, two or more as redundant with their class names. The loop goes on after
  // an error so the log shows all affected services at once.
  static bool CheckRequired(const std::vector<const Entry*>& services) {
    bool ok = true;
    for (const Entry* e : services) {
      std::vector<std::string> missing, redundant;
      for (const auto& required : e->service->required) {
        std::vector<std::string> implementations;
        for (const Entry* other : services)
          if (Lists(*other, required.type)) implementations.push_back(other->name);
        if (implementations.empty()) missing.emplace_back(required.name);
        if (implementations.size() > 1)
          redundant.push_back(std::string(required.name) + ": " + JoinNames(implementations, ", "));
      }
      if (missing.empty() && redundant.empty()) continue;
      std::string message =
          "Cannot Initialize Core. Services required by '" + e->name + "' are not set up correctly.";
      if (!missing.empty()) message += "\nMissing required services: " + JoinNames(missing, ", ");
      if (!redundant.empty())
        message +=
            "\nRedundant implementations found of required service types:\n" + JoinNames(redundant, "\n");
      message +=
          "\nCheck Service Facade Config Node, install missing services or remove redundant implementations "
          "of services.";
      Log::Error(message);
      ok = false;
    }
    return ok;
  }

  // Each service after the services it requires or names in InitializeAfterServices; otherwise in
  // registration order.
  static std::optional<std::vector<const Entry*>> Order(const std::vector<const Entry*>& services) {
    const std::size_t n = services.size();
    // deps[i] holds the indexes of the services that must start before service i.
    std::vector<std::vector<std::size_t>> deps(n);
    for (std::size_t i = 0; i < n; ++i) {
      auto after = services[i]->service->required;
      after.insert(after.end(), services[i]->service->initializeAfter.begin(),
                   services[i]->service->initializeAfter.end());
      // A type that no chosen service implements adds no dependency. That suits the optional
      // InitializeAfterServices; missing required types were already refused by CheckRequired. A
      // service that matches its own list does not wait for itself.
      for (std::size_t j = 0; j < n; ++j) {
        if (i == j) continue;
        if (std::any_of(after.begin(), after.end(),
                        [&](const ServiceTypeRef& r) { return Lists(*services[j], r.type); }))
          deps[i].push_back(j);
      }
    }
    std::vector<bool> placed(n, false);
    std::vector<const Entry*> order;
    // Each round places the lowest unplaced index whose dependencies are all placed, then searches
    // from 0 again. With A, B, C registered and A requiring C, the rounds pick B, then C, then A.
    while (order.size() < n) {
      std::size_t pick = n;
      for (std::size_t i = 0; i < n && pick == n; ++i)
        if (!placed[i] &&
            std::all_of(deps[i].begin(), deps[i].end(), [&](std::size_t d) { return placed[d]; }))
          pick = i;
      if (pick == n) {
        Log::ErrorFormat(
            "Core initialization failed. Cyclic dependency between services found. Details can be found in "
            "inner "
            "exception:\n'{0}'",
            DescribeCycle(services, deps, placed));
        return std::nullopt;
      }
      placed[pick] = true;
      order.push_back(services[pick]);
    }
    return order;
  }

  static std::string DescribeCycle(const std::vector<const Entry*>& services,
                                   const std::vector<std::vector<std::size_t>>& deps,
                                   const std::vector<bool>& placed) {
    // Every unplaced service waits for another unplaced one, so walking those waits must come back.
    std::size_t at =
        static_cast<std::size_t>(std::find(placed.begin(), placed.end(), false) - placed.begin());
    // The walk may enter the cycle from outside, so the names start at the first repeated service,
    // not at the start of the path. For A waiting for B, B for C and C for B, the path is A, B, C
    // and the text reads "B -> C -> B".
    std::vector<std::size_t> path;
    while (std::find(path.begin(), path.end(), at) == path.end()) {
      path.push_back(at);
      for (std::size_t d : deps[at]) {
        if (!placed[d]) {
          at = d;
          break;
        }
      }
    }
    std::vector<std::string> names;
    for (auto it = std::find(path.begin(), path.end(), at); it != path.end(); ++it)
      names.push_back(services[*it]->name);
    names.push_back(services[at]->name);
    return "The services wait for each other: " + JoinNames(names, " -> ");
  }

  // Creates all objects before any is started, so a failure here leaves nothing to deinitialize.
  // Those already created sit in `state.services`, where the caller's Fail releases them.
  static bool Create(const std::vector<const Entry*>& order) {
    auto& state = State();
    for (const Entry* e : order) {
      Service s;
      s.entry = e;
      try {
        s.object = e->create();
      } catch (const std::exception& ex) {
        Log::ErrorFormat("Service '{0}' could not be created:\n{1}", e->name, Exceptions::Describe(ex));
      }
      if (!s.object) {
        Log::ErrorFormat("Core initialization failed. Service that failed to initialize is '{0}'", e->name);
        return false;
      }
      // With several base classes the address can differ per base, and GetService casts the void
      // pointer straight to the asked type. Each listed type therefore gets its own converted
      // pointer here.
      s.base = static_cast<ICoreServiceBase*>(e->CastTo(typeid(ICoreServiceBase))(s.object.get()));
      for (const auto& type : e->service->types)
        s.views.emplace_back(type.ref.type, e->CastTo(type.ref.type)(s.object.get()));
      state.services.push_back(std::move(s));
    }
    return true;
  }

  // A failure is tolerated when the configuration names the class or when its registration says
  // that it must not stop the start-up.
  static bool IgnoresFailure(const Entry& e) {
    const auto& ignored = State().ignoredFailures;
    const bool listed =
        std::any_of(ignored.begin(), ignored.end(), [&](const std::string& n) { return e.IsNamed(n); });
    return listed || !e.service->failCoreInitializationOnFailure;
  }

  // Starts services from `next` on until one has to be waited for, the start-up ends early or the
  // list is done. `advancing` turns a nested call into a no-op, since the outer loop carries on by
  // itself. An empty list succeeds at once.
  static void Advance() {
    auto& state = State();
    if (state.advancing) return;
    state.advancing = true;
    while (Core::initializing_ && !state.waiting && state.next < state.services.size()) {
      Service& s = state.services[state.next];
      // Set before Initialize, so TearDown also deinitializes a service that failed halfway
      // through its start.
      s.started = true;
      const std::string& name = s.entry->name;
      if (s.entry->service->async) {
        Log::InfoFormat("Will initialize service async: {0}", name);
        // Must be set before Initialize: the callback may come before that call returns, and
        // OnAsyncOutcome drops reports while nothing is awaited. In that case Finished moves
        // `next`, the nested Advance returns, and this loop continues.
        state.waiting = true;
        const auto generation = state.generation;
        const auto index = state.next;
        static_cast<AsyncCoreService*>(s.base)->Initialize(
            [generation, index](bool succeeded) { OnAsyncOutcome(generation, index, succeeded); });
      } else {
        Log::InfoFormat("Will initialize service synch: {0}", name);
        bool succeeded = true;
        try {
          static_cast<CoreService*>(s.base)->Initialize();
        } catch (const std::exception& e) {
          Log::ErrorFormat("Exception while initializing '{0}':\n{1}", name, Exceptions::Describe(e));
          succeeded = false;
        } catch (...) {
          Log::ErrorFormat("Exception while initializing '{0}':\nunknown exception", name);
          succeeded = false;
        }
        Finished(succeeded);
      }
    }
    state.advancing = false;
    // Fails this test after Fail or a tear-down, which clear `initializing_`. The flags change
    // before the event, so listeners already see the core as initialized.
    if (Core::initializing_ && !state.waiting && state.next == state.services.size()) {
      Core::initializing_ = false;
      Core::initialized_ = true;
      Core::InitializationSucceeded.Invoke();
    }
  }

  static void OnAsyncOutcome(std::uint64_t generation, std::size_t index, bool succeeded) {
    auto& state = State();
    // Drops reports from before a tear-down, for another service, or repeated ones. If a service
    // started in generation 3 reports after TearDown raised the counter to 4, nothing happens.
    if (generation != state.generation || index != state.next || !state.waiting) return;
    state.waiting = false;
    Finished(succeeded);
    Advance();
  }

  // The service at `next` reported.
  static void Finished(bool succeeded) {
    auto& state = State();
    const Entry& e = *state.services[state.next].entry;
    Log::InfoFormat("'{0}' initialization finished with {1}.", e.name, succeeded ? "success" : "failure");
    // Moves on before the outcome is judged. A service whose failure is ignored stays in the list,
    // so FindService still hands it out and TearDown still deinitializes it.
    ++state.next;
    if (succeeded) return;
    if (IgnoresFailure(e)) {
      Log::WarningFormat("The failure of '{0}' is ignored; start-up continues.", e.name);
      return;
    }
    Log::ErrorFormat("Core initialization failed. Service that failed to initialize is '{0}'", e.name);
    Fail();
  }

  // The event comes last, when the services are gone and `initializing_` is cleared.
  static void Fail() {
    TearDown();
    Core::initializing_ = false;
    Core::InitializationFailed.Invoke();
  }

  // Deinitializes the services that were started, newest first, and forgets them all.
  static void TearDown() {
    auto& state = State();
    // Makes callbacks handed out by the ended start-up stale.
    ++state.generation;
    state.waiting = false;
    // The list is emptied before any service is called, so GetService finds nothing while they
    // deinitialize. The local vector keeps the objects alive until the loop is done.
    auto services = std::move(state.services);
    state.services.clear();
    state.next = 0;
    // Reverse start order lets a service shut down before the services it depends on.
    for (auto it = services.rbegin(); it != services.rend(); ++it) {
      if (!it->started) continue;
      try {
        it->base->Deinitialize();
      } catch (const std::exception& e) {
        Log::ErrorFormat("Exception while deinitializing '{0}':\n{1}", it->entry->name,
                         Exceptions::Describe(e));
      }
    }
  }
};

core::Config& Core::Config() {
  return State().config;
}
TypeRegistry& Core::Types() {
  return State().types;
}

bool Core::LoadConfig() {
  const auto text = engine::Application::LoadResource("Core/config.json");
  if (!text) {
    Log::Error("Local config not found");
    return false;
  }
  return Config().LoadFromText(*text);
}

void Core::Load() {
  ENGINE_ASSERT_MAIN_THREAD();
  auto& state = State();
  if (state.loaded) {
    Log::Warning("Core is already loaded.");
    return;
  }
  // Set before the work starts, so a missing or damaged configuration does not make a second call
  // try again.
  state.loaded = true;
  ThreadUtility::SetMainThreadId();
  Application::CacheRuntimeValues();
  // Without a readable configuration the soft errors stay soft: raising is a developer's choice
  // the file has to make, not what a damaged file should lead to.
  if (LoadConfig()) Exceptions::Initialize(Config().GetPropertyTree(DiagnosticsConfig::NodeKey));
  Log::AddLoader(std::make_unique<logging::LoggerConfiguratorOutputLoader>());
  FrameworkHost::Ensure();
  const auto facade =
      Config().GetDeserializedPropertyTree<ServicesFacadeConfig>(ServicesFacadeConfig::NodeKey);
  if (facade && facade->initializeCoreAutomatically) Initialize();
}

void Core::Initialize() {
  ENGINE_ASSERT_MAIN_THREAD();
  if (initialized_) {
    Log::Warning("Core is already initialized. Cannot initialize it again until it's deinitialized.");
    return;
  }
  if (initializing_) {
    Log::Warning(
        "Core is in process of initialization. Cannot Initialize it again until current initialization "
        "process fails "
        "or until it's deinitialized.");
    return;
  }
  // Set before the event, so a listener that calls Initialize is turned away and one that calls
  // Deinitialize can cancel this start-up.
  initializing_ = true;
  WillInitialize.Invoke();
  if (!initializing_) return;  // torn down by a listener

  auto& state = State();
  const auto facade =
      Config().GetDeserializedPropertyTree<ServicesFacadeConfig>(ServicesFacadeConfig::NodeKey);
  // Read anew at each start-up, so changes made to the configuration since the last one count.
  state.ignoredFailures = facade ? facade->ignoredInitializationFailureTypes : std::vector<std::string>();

  auto chosen = CoreStartUp::Choose();
  if (!chosen || !CoreStartUp::CheckRequired(*chosen)) return CoreStartUp::Fail();
  auto order = CoreStartUp::Order(*chosen);
  if (!order) return CoreStartUp::Fail();
  if (!CoreStartUp::Create(*order)) return CoreStartUp::Fail();
  CoreStartUp::Advance();
}

// Also cancels a start-up in progress. Listeners of WillDeinitialize can still get the services.
// `initializing_` is cleared before TearDown so that a running Advance loop stops.
void Core::Deinitialize() {
  ENGINE_ASSERT_MAIN_THREAD();
  if (!initialized_ && !initializing_) return;
  deinitializing_ = true;
  WillDeinitialize.Invoke();
  initializing_ = false;
  CoreStartUp::TearDown();
  initialized_ = false;
  deinitializing_ = false;
  Deinitialized.Invoke();
}

void Core::ShutDown() {
  shuttingDown_ = true;
  Deinitialize();
}

// Services can be found from their creation on, so one may be returned before it is initialised.
// If several list the same type, the first in initialisation order wins.
void* Core::FindService(std::type_index type) {
  for (const auto& s : State().services)
    for (const auto& [t, pointer] : s.views)
      if (t == type) return pointer;
  return nullptr;
}

// Defined here because typeid needs the complete interface, which the header only declares.
IFrameHostService* Core::FrameHost() {
  return GetService<IFrameHostService>();
}

logging::ILoggerConfiguratorService* Core::LoggerConfigurator() {
  return GetService<logging::ILoggerConfiguratorService>();
}

}  // namespace framework::core
