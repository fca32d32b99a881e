#pragma once
// The consent vocabulary: which consents there are, what the player answered, and what a consent
// screen reports back.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace framework::privacy {

// Flags; a value with several bits set is a mask of consent types.
enum class ConsentType : std::int32_t {
  None = 0,
  PrivacyPolicy = 1,
  Analytics = 2,
  Profiling = 4,
  AdvertisingIdentifier = 8,
  Over16YearsOld = 16,
  All = 31,
};

constexpr ConsentType operator|(ConsentType a, ConsentType b) {
  return static_cast<ConsentType>(static_cast<std::int32_t>(a) | static_cast<std::int32_t>(b));
}
constexpr ConsentType operator&(ConsentType a, ConsentType b) {
  return static_cast<ConsentType>(static_cast<std::int32_t>(a) & static_cast<std::int32_t>(b));
}
constexpr ConsentType operator~(ConsentType a) {
  return static_cast<ConsentType>(~static_cast<std::int32_t>(a) &
                                  static_cast<std::int32_t>(ConsentType::All));
}
constexpr ConsentType& operator|=(ConsentType& a, ConsentType b) {
  return a = a | b;
}
// Whether `mask` shares any type with `types`.
constexpr bool Intersects(ConsentType mask, ConsentType types) {
  return (mask & types) != ConsentType::None;
}
// Whether every type of `types` is in `mask`.
constexpr bool Contains(ConsentType mask, ConsentType types) {
  return (mask & types) == types;
}
// Exactly one known type (not None, not a mask).
constexpr bool IsSingle(ConsentType t) {
  const auto v = static_cast<std::int32_t>(t);
  return v > 0 && (v & (v - 1)) == 0 && v <= static_cast<std::int32_t>(ConsentType::Over16YearsOld);
}

// The single types in ascending value order.
inline constexpr std::array<ConsentType, 5> kConsentTypeValues = {
    ConsentType::PrivacyPolicy, ConsentType::Analytics, ConsentType::Profiling,
    ConsentType::AdvertisingIdentifier, ConsentType::Over16YearsOld};

// The single types contained in a mask, ascending.
std::vector<ConsentType> SingleTypes(ConsentType mask);

// "PrivacyPolicy", "PrivacyPolicy, Analytics", "None", "All"; bits outside All are shown as a number.
std::string ToString(ConsentType type);
// The name of a single type or "None"/"All"; empty for anything else.
std::optional<ConsentType> ParseConsentType(std::string_view name);

enum class ConsentStatus : std::int32_t { Unknown = 0, Granted = 1, Denied = 2 };

std::string_view ToString(ConsentStatus status);
// A stored number as a status; values outside 0–2 (a damaged or edited store) are Unknown.
ConsentStatus ConsentStatusFromNumber(long long value);

// One single consent type and its status.
struct ConsentState {
  privacy::ConsentType ConsentType = privacy::ConsentType::None;
  privacy::ConsentStatus ConsentStatus = privacy::ConsentStatus::Unknown;
  bool operator==(const ConsentState&) const = default;
};

// What a consent view reports: an error, or the statuses the player chose.
class ConsentViewResult {
 public:
  static ConsentViewResult FromError(std::string error) { return ConsentViewResult(std::move(error), {}); }
  static ConsentViewResult FromStates(std::vector<ConsentState> states) {
    return ConsentViewResult({}, std::move(states));
  }

  // Empty on success.
  const std::string& Error() const { return error_; }
  bool HasError() const { return !error_.empty(); }
  // Empty on error.
  const std::vector<ConsentState>& ConsentsStates() const { return states_; }

 private:
  ConsentViewResult(std::string error, std::vector<ConsentState> states)
      : error_(std::move(error)), states_(std::move(states)) {}
  std::string error_;
  std::vector<ConsentState> states_;
};

}  // namespace framework::privacy
