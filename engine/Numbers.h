#pragma once
// Numbers that come from outside (content files, the preferences file, remote values) are checked
// against what the target type can hold before they are converted. In C++ a floating value outside
// the range of an integer type (or a double beyond the float range) converts with undefined
// behaviour, and a wide integer narrows silently to another value; a hostile or mistyped file must
// get an error instead. Every engine reader of outside numbers goes through here, and the game's
// readers (game/state/Numbers.h) build on NumberCast.
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace engine {

template <class T>
concept Number = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;

// `value` as a To when To can hold it, else empty:
// - integer to integer: exactly, when the value is within To's range;
// - floating to integer: truncated towards zero, when the result is within To's range (never NaN);
// - floating to floating: NaN and the infinities stay what they are; a finite value beyond To's
//   largest finite value is refused rather than turned into an infinity;
// - integer to floating: always (rounded to the nearest value To has).
template <Number To, Number From>
std::optional<To> NumberCast(From value) {
  if constexpr (std::is_integral_v<From> && std::is_integral_v<To>) {
    if (!std::in_range<To>(value)) return std::nullopt;
    return static_cast<To>(value);
  } else if constexpr (std::is_floating_point_v<From> && std::is_integral_v<To>) {
    // 2^digits is the first value past To's maximum; it and To's minimum (0 or -2^digits) are exact
    // in every floating type. NaN fails both comparisons.
    const From truncated = std::trunc(value);
    const From low = static_cast<From>(std::numeric_limits<To>::min());
    const From limit = std::ldexp(From(1), std::numeric_limits<To>::digits);
    if (!(truncated >= low && truncated < limit)) return std::nullopt;
    return static_cast<To>(truncated);
  } else if constexpr (std::is_floating_point_v<From> && std::is_floating_point_v<To>) {
    if constexpr (sizeof(From) > sizeof(To)) {
      if (std::isfinite(value) && std::fabs(value) > static_cast<From>(std::numeric_limits<To>::max()))
        return std::nullopt;
    }
    return static_cast<To>(value);
  } else {
    return static_cast<To>(value);
  }
}

// `value` as a To within [min, max], else empty. NaN is never within a range.
template <Number To, Number From>
std::optional<To> NumberInRange(From value, To min, To max) {
  const std::optional<To> converted = NumberCast<To>(value);
  if (!converted || !(*converted >= min && *converted <= max)) return std::nullopt;
  return converted;
}

// [SECTION] JSON

// A JSON number as a To: integers exactly; floating text only for floating To, or for integer To
// when it has no fractional part. Empty for anything else (not a number, out of To's range).
template <Number To>
std::optional<To> JsonNumber(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return NumberCast<To>(value.get<std::uint64_t>());
  if (value.is_number_integer()) return NumberCast<To>(value.get<std::int64_t>());
  if (value.is_number_float()) {
    const double d = value.get<double>();
    if constexpr (std::is_integral_v<To>)
      if (std::trunc(d) != d) return std::nullopt;
    if (!std::isfinite(d)) return std::nullopt;
    return NumberCast<To>(d);
  }
  return std::nullopt;
}

// Thrown by the field readers below; the message names the field and says what was wrong.
class NumberError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The text of a JSON value for an error message, kept short.
std::string ShortJson(const nlohmann::json& value);

// Throws the NumberError of RequireNumber: "\"field\" is VALUE, outside MIN to MAX" (or "not a
// number"); `range` is "MIN to MAX", or empty when only the type's own range applies.
[[noreturn]] void ThrowNumberError(const nlohmann::json& value, std::string_view field, bool wholeNumbers,
                                   const std::string& range);

// The number `value` (the field `field`) as a T within [min, max]; throws NumberError naming the
// field otherwise.
template <Number T>
T RequireNumber(const nlohmann::json& value, std::string_view field, T min = std::numeric_limits<T>::lowest(),
                T max = std::numeric_limits<T>::max()) {
  if (const std::optional<T> n = JsonNumber<T>(value); n && *n >= min && *n <= max) return *n;
  const bool wholeRange = min == std::numeric_limits<T>::lowest() && max == std::numeric_limits<T>::max();
  ThrowNumberError(
      value, field, std::is_integral_v<T>,
      wholeRange ? std::string() : nlohmann::json(min).dump() + " to " + nlohmann::json(max).dump());
}

// The number under `key` of an object description, `fallback` when the key is absent.
template <Number T>
T ReadNumber(const nlohmann::json& object, std::string_view key, T fallback,
             T min = std::numeric_limits<T>::lowest(), T max = std::numeric_limits<T>::max()) {
  const auto it = object.find(key);
  if (it == object.end()) return fallback;
  return RequireNumber<T>(*it, key, min, max);
}

// Content numbers (positions, sizes, counts, durations, colours) stay far below this; anything
// beyond it is a mistake or an attack, and refusing it up front keeps every later conversion of the
// description's numbers to int or float defined.
inline constexpr double kMaxContentMagnitude = 1e9;

// The first number in `description` (at any depth) whose magnitude exceeds `limit`, as a path like
// `children[2].components[0].maxParticles` with its value; empty when there is none.
std::optional<std::string> FindOutOfRangeNumber(const nlohmann::json& description,
                                                double limit = kMaxContentMagnitude);

}  // namespace engine
