#pragma once
// The one shape for "a value, or the reason there is none".
//
//   engine::Result<Config> Parse(std::string_view text) {
//     if (text.empty()) return engine::Fail("empty");
//     return Config{...};
//   }
//   auto config = Parse(text);
//   if (!config) Log(config.Reason());
//   else Use(*config);
//
// The reason is a short sentence for a log line, never shown to players. Result<void> is the form for
// operations that give nothing back but may fail. Failing never throws; reading the value of a
// failed result is a programming error (asserted).
#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace engine {

// What a failed operation hands back: converts to any Result.
struct Failure {
  std::string reason;
};

inline Failure Fail(std::string reason) {
  return Failure{std::move(reason)};
}

template <class T = void>
class [[nodiscard]] Result {
 public:
  static_assert(!std::is_reference_v<T> && !std::is_same_v<std::decay_t<T>, Failure>);

  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  template <class U, class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                              !std::is_same_v<std::decay_t<U>, Result> &&
                                              !std::is_same_v<std::decay_t<U>, Failure>>>
  Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure.reason)) {}

  bool Ok() const { return state_.index() == 0; }
  explicit operator bool() const { return Ok(); }

  T& operator*() & { return Value(); }
  const T& operator*() const& { return Value(); }
  T&& operator*() && { return std::move(Value()); }
  T* operator->() { return &Value(); }
  const T* operator->() const { return &Value(); }

  T& Value() {
    assert(Ok());
    return std::get<0>(state_);
  }
  const T& Value() const {
    assert(Ok());
    return std::get<0>(state_);
  }
  // The value, or `fallback` when the operation failed.
  T ValueOr(T fallback) && { return Ok() ? std::move(std::get<0>(state_)) : std::move(fallback); }

  // Empty when the operation succeeded.
  const std::string& Reason() const {
    static const std::string none;
    return Ok() ? none : std::get<1>(state_);
  }

 private:
  std::variant<T, std::string> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failed_(true), reason_(std::move(failure.reason)) {}

  bool Ok() const { return !failed_; }
  explicit operator bool() const { return Ok(); }
  // Empty when the operation succeeded.
  const std::string& Reason() const { return reason_; }

 private:
  bool failed_ = false;
  std::string reason_;
};

}  // namespace engine
