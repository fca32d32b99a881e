#pragma once
// How services tell the registry about themselves: static members on the service class or on the
// service interfaces it is registered under (see TypeRegistry::Register).
//
//   class IAssetsService {
//    public:
//     static constexpr std::string_view TypeName = "framework.assets.IAssetsService";
//     static constexpr core::ServiceTypeKey ServiceTypeKey{"servicesFacade/servicesConfig/assetsServiceType",
//                                                          "framework.assets.AssetsService"};
//     ...
//   };
//   class CrossPromoService : public core::AsyncCoreService, public ICrossPromoService {
//    public:
//     static constexpr std::string_view TypeName = "framework.crosspromo.CrossPromoService";
//     using RequiredServices = core::RequiredServices<assets::IAssetsService>;
//     using InitializeAfterServices = core::InitializeAfterServices<privacy::IConsentService>;
//     static constexpr core::ServiceInitializationConfiguration ServiceInitializationConfiguration{
//         .FailCoreInitializationOnServiceInitializationFail = false};
//     ...
//   };
//
// TypeName is the full, dotted class name the configuration uses. RequiredServices must all exist
// (exactly one implementation each) for the service to start; InitializeAfterServices only orders.
// ServiceTypeKey, on an interface, names the configuration entry that chooses the implementing class
// and the class used when the entry is absent or empty.
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace framework::core {

struct ServiceTypeKey {
  std::string_view TypeKey;      // path in the configuration tree
  std::string_view DefaultType;  // full class name
};

struct ServiceInitializationConfiguration {
  bool FailCoreInitializationOnServiceInitializationFail = true;
};

template <class... Services>
struct RequiredServices {};
template <class... Services>
struct InitializeAfterServices {};

// A service type as the registry refers to it: its identity and its name for messages.
struct ServiceTypeRef {
  std::type_index type;
  std::string_view name;
};

// The declared TypeName, or the compiler's name for types that declare none.
template <class T>
std::string_view TypeNameOf() {
  if constexpr (requires { T::TypeName; }) {
    return T::TypeName;
  } else {
    return typeid(T).name();
  }
}

namespace detail {
template <class List>
struct ServiceList {
  static std::vector<ServiceTypeRef> Get() { return {}; }
};
template <template <class...> class L, class... T>
struct ServiceList<L<T...>> {
  static std::vector<ServiceTypeRef> Get() { return {ServiceTypeRef{typeid(T), TypeNameOf<T>()}...}; }
};
}  // namespace detail

template <class T>
std::vector<ServiceTypeRef> RequiredServicesOf() {
  if constexpr (requires { typename T::RequiredServices; }) {
    return detail::ServiceList<typename T::RequiredServices>::Get();
  } else {
    return {};
  }
}

template <class T>
std::vector<ServiceTypeRef> InitializeAfterServicesOf() {
  if constexpr (requires { typename T::InitializeAfterServices; }) {
    return detail::ServiceList<typename T::InitializeAfterServices>::Get();
  } else {
    return {};
  }
}

template <class T>
const ServiceTypeKey* ServiceTypeKeyOf() {
  if constexpr (requires { T::ServiceTypeKey; }) {
    return &T::ServiceTypeKey;
  } else {
    return nullptr;
  }
}

template <class T>
const ServiceInitializationConfiguration* ServiceInitializationConfigurationOf() {
  if constexpr (requires { T::ServiceInitializationConfiguration; }) {
    return &T::ServiceInitializationConfiguration;
  } else {
    return nullptr;
  }
}

}  // namespace framework::core
