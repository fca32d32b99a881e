#pragma once
// Money, number and time texts of the interface.
//
// Numbers follow one number culture (separators, grouping, minus sign), the invariant culture until
// the localization service sets another with SetNumberCulture. Digits stay the Western ones in every
// culture. Main thread only.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace game::state {

class Formats {
 public:
  // Grouped numbers with 0, 1 or 2 fractional digits, and an integer padded to at least two digits.
  static constexpr std::string_view N0 = "N0";
  static constexpr std::string_view N1 = "N1";
  static constexpr std::string_view N2 = "N2";
  static constexpr std::string_view D2 = "D2";
  // Minutes and zero-padded seconds.
  static constexpr std::string_view Time = "{0}:{1:00}";
  static constexpr std::array<std::string_view, 7> suffixes{"", "K", "M", "B", "T", "aa", "ab"};

  // Coins with a magnitude suffix and one decimal, truncated: 999, 1.0K, 12.3K, 1.9M, 2.5B.
  static std::string GetCurrency(std::int64_t value);
  // Equal for two values exactly when GetCurrency gives them the same text (in any one culture),
  // so a label can skip formatting an amount that reads like the last one.
  static std::int64_t CurrencyKey(std::int64_t value);
  // Whole minutes (no hour rollover) and seconds: 1:05, 62:05, 0:00.
  static std::string GetTime(int seconds);
  // value in one of N0, N1, N2 (rounded half away from zero) or D2 (truncated to an integer first).
  // Any other format gives the N0 text.
  static std::string Format(double value, std::string_view format);

  // An ICU locale id ("de-DE", "fr", ...); empty for the invariant culture.
  static void SetNumberCulture(std::string_view localeId);
  static const std::string& NumberCulture();
};

}  // namespace game::state
