#pragma once
// The soft-throw routine: programming errors found at run time (an unusable advert, a bad
// argument) are raised only when the "diagnostics" configuration asks for it; otherwise they are
// reported on the engine's error console and the caller carries on with its fallback.
//
//   if (!ad.IsValid()) { Exceptions::Throw(std::invalid_argument("Ad without creative")); return false; }
//
// Soft until Initialize; then raising exactly when the "throwExceptions" setting reads "true" in
// any letter case (and, with no diagnostics tree at all, raising). Throw may be called from any
// thread; Initialize, Deinitialize and WouldThrow belong to the main thread (WouldThrow hears of
// the reports made there).
#include <atomic>
#include <concepts>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/Event.h"
#include "framework/core/PropertyTree.h"

namespace framework::core {

// The failure of an operation that was cancelled rather than broken.
class TaskCanceledException : public std::runtime_error {
 public:
  TaskCanceledException() : std::runtime_error("A task was canceled.") {}
  using std::runtime_error::runtime_error;
};

class Exceptions {
 public:
  static constexpr std::string_view throwExceptionsPropertyPath = "throwExceptions";

  // Follows the "throwExceptions" property of `diagnosticsConfig` (null: raise).
  static void Initialize(const std::shared_ptr<PropertyTree>& diagnosticsConfig);
  // Stops following the setting and goes back to soft reports.
  static void Deinitialize();
  static bool ThrowExceptions() { return throwExceptions_.load(std::memory_order_relaxed); }

  template <std::derived_from<std::exception> E>
  static void Throw(const E& exception) {
    if (ThrowExceptions()) throw exception;
    Report(exception);
  }

  // "type: message", the text used wherever an exception is written out.
  static std::string Describe(const std::exception& exception);

  static inline engine::Event<const std::exception&> WouldThrow;

 private:
  static void Report(const std::exception& exception);
  static void Apply(std::string_view setting);

  static inline std::atomic<bool> throwExceptions_{false};
};

}  // namespace framework::core
