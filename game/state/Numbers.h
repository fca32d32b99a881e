#pragma once
// The game's one place for numbers that come from outside (the records in content/, stored progress,
// remote values) and for the economy's overflow-safe arithmetic. Every outside number is checked
// against the range it may take before it is converted (engine::NumberCast underneath), so a hostile
// file or a damaged store gets a clear line naming the field or key, never undefined behaviour.
// Main thread only (the warnings go to the engine console).
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Numbers.h"

namespace game::state {

// [SECTION] Ranges of stored progress
// Far above anything a player reaches, and far enough below the type limits that the arithmetic on
// them (the next level, a count plus one, levels times 100 as a float) cannot overflow.
inline constexpr int kMaxLevel = 1'000'000;
inline constexpr float kMaxExperience = static_cast<float>(kMaxLevel - 1) * 100.0f;
inline constexpr int kMaxCount = 1'000'000'000;
// Station parameters may be stored outside their 1 to 30 bounds (the next write clamps them); this
// only keeps their differences and sums within int.
inline constexpr int kMaxStoredParameter = 1'000'000;
// Seconds and experience per vehicle as stored: finite and not absurd.
inline constexpr float kMaxStoredSeconds = 1e9f;

// A loaded value checked against [min, max]: NaN and the infinities give `fallback`, a finite value
// outside is brought to the nearest bound; either way with a warning naming the key. Values within
// pass untouched.
template <class T>
T CheckStored(std::string_view key, T value, T min, T max, T fallback);

// [SECTION] Records (content/resources/Game/*.json)

// The number in `node[field]` as a T within [min, max]; throws (engine::NumberError, or a
// std::runtime_error for a missing field) with a message naming the field. The record loaders turn
// it into their error text.
template <engine::Number T>
T RequiredNumber(const nlohmann::json& node, std::string_view field, T min = std::numeric_limits<T>::lowest(),
                 T max = std::numeric_limits<T>::max()) {
  const auto it = node.find(field);
  if (it == node.end()) throw std::runtime_error("missing field \"" + std::string(field) + "\"");
  return engine::RequireNumber<T>(*it, field, min, max);
}

// As RequiredNumber, with `fallback` when the field is absent.
template <engine::Number T>
T OptionalNumber(const nlohmann::json& node, std::string_view field, T fallback,
                 T min = std::numeric_limits<T>::lowest(), T max = std::numeric_limits<T>::max()) {
  return engine::ReadNumber<T>(node, field, fallback, min, max);
}

// [SECTION] Remote values

// A remote decimal number in the invariant form ("1.25", "-3", "+2e1", spaces around allowed);
// not-a-number, the infinities and values beyond the float range are refused, since they would
// poison every payment.
std::optional<float> ParseRemoteNumber(std::string_view text);

// [SECTION] Overflow-safe arithmetic

// Truncation towards zero that saturates instead of leaving the 64-bit range; NaN gives 0.
std::int64_t TruncateToInt64(double value);
// Truncation towards zero that saturates at the int range; NaN gives 0.
int TruncateToInt(double value);
std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b);
int SaturatingAdd(int a, int b);
std::int64_t SaturatingMultiply(std::int64_t a, std::int64_t b);

}  // namespace game::state
