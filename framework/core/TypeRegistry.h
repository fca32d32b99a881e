#pragma once
// The framework's type registry: turns configured class names into fresh instances. The
// composition root fills it explicitly (no static self-registration); modules then create what
// the configuration names.
//
//   auto& types = Core::Types();
//   types.Register<privacy::ConsentService, privacy::IConsentService>();   // a service
//   types.Register<PrivacyPolicyView, IConsentView>("framework.privacy.PrivacyPolicyView",
//                                                   {"Old.Namespace.PrivacyPolicyView"});
//   std::shared_ptr<IConsentView> view = types.Create<IConsentView>(configuredName);
//
// A type is registered with the bases it may be created as. Registering a service class (a
// CoreService or AsyncCoreService) also records its declarations (ServiceDeclarations.h): Core
// creates one instance of every registered service class and hands it out under the class and
// under each listed base. Main thread only.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "framework/core/CoreService.h"
#include "framework/core/ServiceDeclarations.h"

namespace framework::core {

class TypeRegistry {
 public:
  // A service type a service class is handed out as, with the interface's ServiceTypeKey if any.
  struct ServiceType {
    ServiceTypeRef ref;
    const core::ServiceTypeKey* key = nullptr;
  };
  struct ServiceInfo {
    bool async = false;
    std::vector<ServiceType> types;  // the class itself first, then the listed bases
    std::vector<ServiceTypeRef> required;
    std::vector<ServiceTypeRef> initializeAfter;
    bool failCoreInitializationOnFailure = true;
  };
  struct Entry {
    std::string name;
    std::vector<std::string> formerNames;
    std::function<std::shared_ptr<void>()> create;  // a new instance of the class, type-erased
    std::vector<std::pair<std::type_index, void* (*)(void*)>> casts;  // class pointer → base pointer
    std::optional<ServiceInfo> service;

    bool IsNamed(std::string_view n) const;
    void* (*CastTo(std::type_index type) const)(void*);
  };

  // Registers T under its declared TypeName.
  template <class T, class... Bases>
  TypeRegistry& Register(std::vector<std::string> formerNames = {}) {
    static_assert(
        requires { T::TypeName; }, "declare `static constexpr std::string_view TypeName` on the class");
    static_assert((DeclaresOwnName<T, Bases>() && ...),
                  "the class inherits its TypeName from a base; declare its own TypeName");
    return Register<T, Bases...>(std::string(T::TypeName), std::move(formerNames));
  }

  template <std::default_initializable T, class... Bases>
  TypeRegistry& Register(std::string name, std::vector<std::string> formerNames = {}) {
    return RegisterWith<T, Bases...>(
        std::move(name), [] { return std::make_shared<T>(); }, std::move(formerNames));
  }

  // Registers T with a factory, for classes that need constructor arguments.
  template <class T, class... Bases>
  TypeRegistry& RegisterWith(std::string name, std::function<std::shared_ptr<T>()> factory,
                             std::vector<std::string> formerNames = {}) {
    static_assert((std::is_base_of_v<Bases, T> && ...), "every listed base must be a base of the class");
    Entry e;
    e.name = std::move(name);
    e.formerNames = std::move(formerNames);
    e.create = [factory = std::move(factory)]() -> std::shared_ptr<void> { return factory(); };
    e.casts.emplace_back(typeid(T), [](void* p) -> void* { return p; });
    (e.casts.emplace_back(typeid(Bases),
                          [](void* p) -> void* { return static_cast<Bases*>(static_cast<T*>(p)); }),
     ...);
    if constexpr (std::is_base_of_v<ICoreServiceBase, T>) {
      static_assert(std::is_base_of_v<CoreService, T> != std::is_base_of_v<AsyncCoreService, T>,
                    "a service derives from exactly one of CoreService and AsyncCoreService");
      e.casts.emplace_back(typeid(ICoreServiceBase), [](void* p) -> void* {
        return static_cast<ICoreServiceBase*>(static_cast<T*>(p));
      });
      ServiceInfo info;
      info.async = std::is_base_of_v<AsyncCoreService, T>;
      // The class's own name comes from its registration, so configuration and messages agree.
      info.types.push_back({ServiceTypeRef{typeid(T), {}}, nullptr});
      (info.types.push_back({ServiceTypeRef{typeid(Bases), TypeNameOf<Bases>()}, ServiceTypeKeyOf<Bases>()}),
       ...);
      Collect<T>(info);
      (Collect<Bases>(info), ...);
      e.service = std::move(info);
    }
    entries_.push_back(std::move(e));
    // Point the class's own service type at the stored name (entries never move once stored).
    if (auto& service = entries_.back().service) service->types.front().ref.name = entries_.back().name;
    return *this;
  }

  bool Contains(std::string_view name) const { return Find(name) != nullptr; }

  template <class Base>
  bool Implements(std::string_view name) const {
    const Entry* e = Find(name);
    return e && e->CastTo(typeid(Base));
  }

  // A new instance of the type registered under `name` (or a former name), or null when no such
  // type is registered or it was not registered as a Base.
  template <class Base>
  std::shared_ptr<Base> Create(std::string_view name) const {
    const Entry* e = Find(name);
    return e ? Create<Base>(*e) : nullptr;
  }
  template <class Base>
  static std::shared_ptr<Base> Create(const Entry& e) {
    auto cast = e.CastTo(typeid(Base));
    if (!cast) return nullptr;
    std::shared_ptr<void> object = e.create();
    if (!object) return nullptr;
    auto* base = static_cast<Base*>(cast(object.get()));
    return std::shared_ptr<Base>(std::move(object), base);
  }

  // Names of the types registered as Base, in registration order.
  template <class Base>
  std::vector<std::string> ImplementationsOf() const {
    std::vector<std::string> names;
    for (const auto& e : entries_)
      if (e.CastTo(typeid(Base))) names.push_back(e.name);
    return names;
  }

  const Entry* Find(std::string_view name) const;
  const std::deque<Entry>& Entries() const { return entries_; }

 private:
  template <class T, class Base>
  static constexpr bool DeclaresOwnName() {
    if constexpr (requires { Base::TypeName; }) {
      return T::TypeName != Base::TypeName;
    } else {
      return true;
    }
  }

  template <class D>
  static void Collect(ServiceInfo& info) {
    auto add = [](std::vector<ServiceTypeRef>& to, const std::vector<ServiceTypeRef>& from) {
      for (const auto& r : from) {
        bool known = false;
        for (const auto& k : to)
          known = known || k.type == r.type;
        if (!known) to.push_back(r);
      }
    };
    add(info.required, RequiredServicesOf<D>());
    add(info.initializeAfter, InitializeAfterServicesOf<D>());
    if (const auto* c = ServiceInitializationConfigurationOf<D>();
        c && !c->FailCoreInitializationOnServiceInitializationFail)
      info.failCoreInitializationOnFailure = false;
  }

  std::deque<Entry> entries_;
};

}  // namespace framework::core
