/*
 * Holds the switch between raising and reporting, and keeps it in step with a live configuration
 * property. Initialize applies the current value and subscribes to later changes; Deinitialize
 * undoes both. Errors that are not raised go through Report to listeners and the console.
 */
#include "framework/core/Exceptions.h"

#include <cxxabi.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <typeinfo>

#include "engine/Debug.h"
#include "engine/MainThread.h"

namespace framework::core {
namespace {
struct Following {
  std::shared_ptr<PropertyTree::Property> property;
  engine::Subscription subscription = 0;
};
// Owning the property keeps it alive, so the subscription can still be removed after the tree has
// dropped it.
Following& Followed() {
  static Following f;
  return f;
}
}  // namespace

void Exceptions::Apply(std::string_view setting) {
  std::string lower(setting);
  // The unsigned char parameter matters: tolower is undefined for negative values.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  throwExceptions_.store(lower == "true", std::memory_order_relaxed);
}

void Exceptions::Initialize(const std::shared_ptr<PropertyTree>& diagnosticsConfig) {
  // Drops an earlier subscription, so calling Initialize twice does not leave two listeners.
  Deinitialize();
  if (!diagnosticsConfig) {
    Apply("true");
    return;
  }
  auto& followed = Followed();
  followed.property = diagnosticsConfig->GetProperty(throwExceptionsPropertyPath);
  if (!followed.property) {
    Apply("");
    return;
  }
  Apply(followed.property->Value());
  followed.subscription = followed.property->ValueChanged.Add([](const std::string& value) { Apply(value); });
}

void Exceptions::Deinitialize() {
  auto& followed = Followed();
  if (followed.property) followed.property->ValueChanged.Remove(followed.subscription);
  followed = {};
  throwExceptions_.store(false, std::memory_order_relaxed);
}

std::string Exceptions::Describe(const std::exception& exception) {
  const char* mangled = typeid(exception).name();
  int status = 0;
  // Returns a malloc'ed buffer, or null on failure; the mangled name is used then, and freeing
  // null does nothing.
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string text = status == 0 && demangled ? demangled : mangled;
  std::free(demangled);
  return text + ": " + exception.what();
}

void Exceptions::Report(const std::exception& exception) {
  // The event's listeners live on the main thread; reports from workers go to the console only.
  if (engine::MainThread::IsMainThread()) WouldThrow.Invoke(exception);
  engine::Debug::LogError("Exception has not been thrown! " + Describe(exception));
}

}  // namespace framework::core
