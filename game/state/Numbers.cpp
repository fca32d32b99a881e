/*
 * Turns numbers that may be damaged or out of range into ones the game can calculate with.
 * CheckStored repairs a loaded value and logs what it used instead, ParseRemoteNumber refuses text
 * it cannot use, and the arithmetic at the end stops at the limits of its type instead of
 * wrapping. The functions keep no state between calls.
 */
#include "game/state/Numbers.h"

#include <charconv>
#include <cmath>

#include "engine/Debug.h"
#include "engine/Strings.h"

namespace game::state {
namespace {

template <class T>
std::string Text(T value) {
  // to_chars writes the shortest text that reads back as the same value, so even a tiny excess
  // over a bound shows in the warning; 32 characters are enough for the longest double.
  if constexpr (std::is_floating_point_v<T>) {
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    return std::string(buf, end);
  } else {
    return std::to_string(value);
  }
}

}  // namespace

template <class T>
T CheckStored(std::string_view key, T value, T min, T max, T fallback) {
  // NaN fails both comparisons and so takes the path below too. For a float with bounds 0 to 1e9,
  // 2e9 becomes 1e9, -5 becomes 0 and infinity becomes the fallback.
  if (value >= min && value <= max) return value;
  T used = fallback;
  if constexpr (std::is_floating_point_v<T>) {
    // NaN and the infinities are no amount at all; a finite value beyond a bound is kept as near as
    // the bound allows.
    if (std::isfinite(value)) used = value < min ? min : max;
  } else {
    used = value < min ? min : max;
  }
  engine::Debug::LogWarning("Stored value of \"" + std::string(key) + "\" is " + Text(value) + ", outside " +
                            Text(min) + " to " + Text(max) + "; using " + Text(used));
  return used;
}

// The template body is in this file, so other files can link only to the types instantiated here;
// a new type needs its own line.
template float CheckStored<float>(std::string_view, float, float, float, float);
template int CheckStored<int>(std::string_view, int, int, int, int);
template std::int64_t CheckStored<std::int64_t>(std::string_view, std::int64_t, std::int64_t, std::int64_t,
                                                std::int64_t);

std::optional<float> ParseRemoteNumber(std::string_view text) {
  text = engine::Trim(text);
  // from_chars takes a minus sign but no plus, so one plus is removed by hand: "+2e1" goes on as
  // "2e1" and gives 20, while "++2" is refused.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  // Parsed as a double and then narrowed through the checked cast, so a value beyond the float range
  // is refused rather than made infinite.
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Without the ptr test "1.25x" would pass as 1.25. from_chars also reads "nan" and "inf", which
  // isfinite turns away.
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return engine::NumberCast<float>(value);
}

std::int64_t TruncateToInt64(double value) {
  if (std::isnan(value)) return 0;
  if (auto exact = engine::NumberCast<std::int64_t>(value)) return *exact;
  return value > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

int TruncateToInt(double value) {
  if (std::isnan(value)) return 0;
  if (auto exact = engine::NumberCast<int>(value)) return *exact;
  return value > 0 ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min();
}

std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  // A sum can overflow only when both operands have the same sign, so the sign of b alone tells
  // which limit was passed.
  if (__builtin_add_overflow(a, b, &sum))
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return sum;
}

int SaturatingAdd(int a, int b) {
  int sum = 0;
  if (__builtin_add_overflow(a, b, &sum))
    return b > 0 ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min();
  return sum;
}

std::int64_t SaturatingMultiply(std::int64_t a, std::int64_t b) {
  std::int64_t product = 0;
  // An overflowing product has no zero factor, so comparing the signs is enough to pick the limit.
  if (__builtin_mul_overflow(a, b, &product))
    return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min()
                              : std::numeric_limits<std::int64_t>::max();
  return product;
}

}  // namespace game::state
