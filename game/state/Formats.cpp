#include "game/state/Formats.h"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include <charconv>
#include <cmath>
#include <memory>

namespace game::state {
namespace {

namespace number = icu::number;

// One formatter per fractional precision, rebuilt when the culture changes.
struct Culture {
  std::string id;
  std::unique_ptr<number::LocalizedNumberFormatter> fixed[3];
};

icu::Locale LocaleOf(const std::string& id) {
  // The root locale is ICU's culture-neutral data: "." decimal, "," grouping, "-" minus. An id ICU
  // cannot read falls back to it as well.
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::getRoot();
  if (!id.empty()) {
    icu::Locale tagged = icu::Locale::forLanguageTag(id, status);
    if (U_SUCCESS(status) && !tagged.isBogus()) locale = tagged;
  }
  status = U_ZERO_ERROR;
  locale.setKeywordValue("numbers", "latn", status);
  return locale;
}

void Build(Culture& culture) {
  const icu::Locale locale = LocaleOf(culture.id);
  for (int digits = 0; digits < 3; ++digits) {
    culture.fixed[digits] = std::make_unique<number::LocalizedNumberFormatter>(
        number::NumberFormatter::withLocale(locale)
            .precision(number::Precision::fixedFraction(digits))
            .roundingMode(UNUM_ROUND_HALFUP)
            .grouping(UNUM_GROUPING_ON_ALIGNED));
  }
}

Culture& Current() {
  static Culture culture = [] {
    Culture c;
    Build(c);
    return c;
  }();
  return culture;
}

// Counters and price labels show the same few numbers over and over while they animate; a small
// direct-mapped cache of recent texts keeps ICU (which allocates on every call) out of those frames.
struct CachedText {
  double value = 0;
  int digits = -1;
  std::uint64_t generation = 0;
  std::string text;
};
constexpr std::size_t kCacheSize = 64;
std::uint64_t& CultureGeneration() {
  static std::uint64_t generation = 1;
  return generation;
}

std::string Format(double value, int digits);

// The invariant culture (ICU's root: "." decimal, "," grouping of three, "-" minus) written by hand,
// straight into a short string that needs no heap, for the numbers a counter shows every frame.
bool InvariantFixed(double value, int digits, std::string& out) {
  static constexpr double kScale[3] = {1, 10, 100};
  if (!std::isfinite(value) || std::abs(value) >= 1e15) return false;
  const bool negative = value < 0;
  // Half-up on the magnitude, as the ICU formatter is set to round.
  const auto scaled = static_cast<std::uint64_t>(std::floor(std::abs(value) * kScale[digits] + 0.5));
  const std::uint64_t whole = scaled / static_cast<std::uint64_t>(kScale[digits]);
  const std::uint64_t fraction = scaled % static_cast<std::uint64_t>(kScale[digits]);
  char buffer[48];
  char* end = buffer + sizeof(buffer);
  char* p = end;
  if (digits > 0) {
    std::uint64_t f = fraction;
    for (int i = 0; i < digits; ++i, f /= 10)
      *--p = static_cast<char>('0' + f % 10);
    *--p = '.';
  }
  std::uint64_t w = whole;
  int group = 0;
  do {
    if (group == 3) {
      *--p = ',';
      group = 0;
    }
    *--p = static_cast<char>('0' + w % 10);
    w /= 10;
    ++group;
  } while (w > 0);
  if (negative && scaled > 0) *--p = '-';
  out.assign(p, end);
  return true;
}

std::string Fixed(double value, int digits) {
  if (Current().id.empty()) {
    std::string out;
    if (InvariantFixed(value, digits, out)) return out;
  }
  static CachedText cache[kCacheSize];
  const std::size_t slot =
      (std::hash<double>{}(value) ^ static_cast<std::size_t>(digits) * 0x9E3779B97F4A7C15ull) % kCacheSize;
  CachedText& entry = cache[slot];
  if (entry.digits == digits && entry.generation == CultureGeneration() && entry.value == value)
    return entry.text;
  entry.text = Format(value, digits);
  entry.value = value;
  entry.digits = digits;
  entry.generation = CultureGeneration();
  return entry.text;
}

std::string Format(double value, int digits) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString text = Current().fixed[digits]->formatDouble(value, status).toString(status);
  if (U_FAILURE(status)) return fmt::format("{:.{}f}", value, digits);
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

void Formats::SetNumberCulture(std::string_view localeId) {
  Culture& culture = Current();
  if (culture.id == localeId) return;
  culture.id = std::string(localeId);
  Build(culture);
  ++CultureGeneration();
}

const std::string& Formats::NumberCulture() {
  return Current().id;
}

std::string Formats::Format(double value, std::string_view format) {
  if (format == N1) return Fixed(value, 1);
  if (format == N2) return Fixed(value, 2);
  if (format == D2)
    return fmt::format("{:02}", std::isfinite(value) ? static_cast<long long>(std::trunc(value)) : 0);
  return Fixed(value, 0);
}

namespace {
// The suffix and the number GetCurrency shows for a value.
std::size_t CurrencyParts(std::int64_t value, double& shown) {
  const double v = static_cast<double>(value);
  std::size_t k = 0;
  while (k + 1 < Formats::suffixes.size() && v / std::pow(1000.0, static_cast<double>(k + 1)) >= 1)
    ++k;
  shown = std::floor(v * 10 / std::pow(1000.0, static_cast<double>(k))) / 10;
  return k;
}
}  // namespace

std::string Formats::GetCurrency(std::int64_t value) {
  double shown = 0;
  const std::size_t k = CurrencyParts(value, shown);
  return Format(shown, k == 0 ? N0 : N1) + std::string(suffixes[k]);
}

std::int64_t Formats::CurrencyKey(std::int64_t value) {
  double shown = 0;
  const std::size_t k = CurrencyParts(value, shown);
  // Below 1,000 the value itself is shown; above, tenths of the suffix unit (fewer than 100,000),
  // which lands at 1,000 and over.
  if (k == 0) return value;
  return 1000 + static_cast<std::int64_t>(k) * 100000 + static_cast<std::int64_t>(std::llround(shown * 10));
}

std::string Formats::GetTime(int seconds) {
  return fmt::format("{}:{:02}", seconds / 60, seconds % 60);
}

}  // namespace game::state
