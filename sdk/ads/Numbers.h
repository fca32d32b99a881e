#pragma once
// The SDK's one place for numbers from outside. Numbers in remote and local configuration texts are
// read in one invariant form ("30.5"), never in the device's number format, so a comma-decimal
// device reads the same value as any other. Counts kept in the preferences store are range-checked
// as they are read, so a damaged or edited store cannot make their arithmetic overflow.
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

namespace sdk::ads {

// The whole text as a finite decimal number; "nan", "inf", blanks or trailing text are refused.
inline std::optional<double> ParseDecimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The whole text as a decimal integer.
inline std::optional<int> ParseInteger(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);
  int value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// Far above any count of adverts a device reaches, and far enough below int's limit that adding to
// it cannot overflow.
inline constexpr int kMaxStoredCount = 1'000'000'000;

// The count stored under `key` (absent: 0). A stored value outside 0 to kMaxStoredCount is read as
// the nearest bound, with a warning naming the key. Main thread only.
int StoredCount(const char* key);
// Adds `delta` to the count under `key`, kept within 0 to kMaxStoredCount; answers the new count.
int AddToStoredCount(const char* key, int delta);

}  // namespace sdk::ads
