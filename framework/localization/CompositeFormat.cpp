/*
 * Fills patterns such as "{0,8:N2}" with text parameters, writing numbers in the style of a
 * culture. FormatComposite copies the literal text and hands each item to AppendItem, which reads
 * index, alignment and format, has AppendFormatted append the value, and pads what was added. A
 * parameter is read as a number only if its item has a format; ICU then writes it, except for
 * hexadecimal. Pattern errors throw FormatError through Fail and leave in the output what was
 * written before them.
 */
#include "framework/localization/CompositeFormat.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>

#include "framework/localization/LocalizationService.h"

namespace framework::localization {

namespace {

namespace number = icu::number;

// The position is a byte offset. AppendItem passes that of the item's opening brace, not of the
// character that failed.
[[noreturn]] void Fail(std::string_view pattern, std::size_t at, std::string_view what) {
  throw FormatError("Input string was not in a correct format: " + std::string(what) + " at position " +
                    std::to_string(at) + " of \"" + std::string(pattern) + "\".");
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The digits at `at`, at most `limit`; none when there are no digits or the number exceeds it.
std::optional<int> ReadNumber(std::string_view text, std::size_t& at, int limit) {
  if (at >= text.size() || !IsDigit(text[at])) return std::nullopt;
  long long value = 0;
  while (at < text.size() && IsDigit(text[at])) {
    value = value * 10 + (text[at++] - '0');
    // Tested after each digit, so a long run of digits cannot overflow the value. With a limit of
    // 99, "100" gives none, and `at` has then already moved past the digits read.
    if (value > limit) return std::nullopt;
  }
  return static_cast<int>(value);
}

void SkipBlanks(std::string_view text, std::size_t& at) {
  while (at < text.size() && text[at] == ' ')
    ++at;
}

// Counts the bytes that do not continue a UTF-8 sequence: "é" is the two bytes C3 A9 and counts as
// 1. A combining mark counts on its own.
std::size_t CodePoints(std::string_view text) {
  std::size_t n = 0;
  for (char c : text)
    n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// [SECTION] Numbers

// A parameter read as a number: a whole number when it is one, else a finite decimal. Only the
// invariant form counts, as the game writes its parameters.
struct Number {
  std::optional<std::int64_t> whole;
  double value = 0;
};

std::optional<Number> ReadParameter(std::string_view text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (text.empty()) return std::nullopt;
  std::int64_t whole = 0;
  // The whole text must be used up: "12.5" stops at the point and goes on to the decimal reading
  // below. So does a whole number too large for 64 bits, which then has no whole part.
  if (auto [p, ec] = std::from_chars(begin, end, whole); ec == std::errc() && p == end)
    return Number{whole, static_cast<double>(whole)};
  double value = 0;
  // Hexadecimal and infinities are not numbers a translation's parameter holds.
  if (text.find_first_of("xXnN") != std::string_view::npos) return std::nullopt;
  // The fixed form takes no exponent, so "1e3" stops at the "e" and stays a text.
  if (auto [p, ec] = std::from_chars(begin, end, value, std::chars_format::fixed);
      ec == std::errc() && p == end && std::isfinite(value))
    return Number{std::nullopt, value};
  return std::nullopt;
}

icu::Locale NumberLocale(std::string_view culture) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::getRoot();
  if (!culture.empty() && culture != "root") {
    icu::Locale tagged = icu::Locale::forLanguageTag(std::string(culture), status);
    // A tag that ICU cannot read leaves the root locale in place instead of failing.
    if (U_SUCCESS(status) && !tagged.isBogus()) locale = tagged;
  }
  // Latin digits in every culture, as the game's own number texts.
  status = U_ZERO_ERROR;
  // ICU functions do nothing when handed a failed status; without the reset, a bad culture tag
  // would also lose the Latin digits.
  locale.setKeywordValue("numbers", "latn", status);
  return locale;
}

void Append(const number::FormattedNumber& formatted, std::string& out) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString text = formatted.toString(status);
  if (U_FAILURE(status)) throw FormatError("The number could not be formatted.");
  text.toUTF8String(out);
}

void AppendHex(std::int64_t whole, bool upper, int precision, std::string& out) {
  // A negative number is written as its two's complement, in 32 bits when it fits them.
  const bool fits32 = whole >= std::numeric_limits<std::int32_t>::min();
  // -1 becomes FFFFFFFF, while -2147483649 no longer fits 32 bits and becomes FFFFFFFF7FFFFFFF.
  // The lower bound is enough for the test because it matters for negative numbers only.
  const std::uint64_t bits = whole >= 0 ? static_cast<std::uint64_t>(whole)
                             : fits32   ? static_cast<std::uint32_t>(static_cast<std::int32_t>(whole))
                                        : static_cast<std::uint64_t>(whole);
  // 64 bits take at most 16 hexadecimal digits, plus the closing zero.
  char digits[17];
  const int n =
      std::snprintf(digits, sizeof digits, upper ? "%llX" : "%llx", static_cast<unsigned long long>(bits));
  // The precision is a minimum width: 255 gives 00FF under "X4" and FF under "X1".
  if (precision > n) out.append(static_cast<std::size_t>(precision - n), '0');
  out.append(digits, static_cast<std::size_t>(n));
}

void AppendFormatted(std::string_view pattern, std::size_t at, const std::string& value,
                     std::string_view format, std::string_view culture, std::string& out) {
  if (format.empty()) {
    out.append(value);
    return;
  }
  const char letter = format[0];
  std::size_t p = 1;
  // "N" has no digits and leaves the precision to the defaults below, "N2" gives 2, and "N100" or
  // "N2x" is refused.
  const auto precision = ReadNumber(format, p, 99);
  if (p != format.size() || (format.size() > 1 && !precision))
    Fail(pattern, at, "the format \"" + std::string(format) + "\" is not a standard numeric format");
  const char kind = static_cast<char>(letter & ~0x20);  // upper case
  if (kind != 'D' && kind != 'N' && kind != 'F' && kind != 'P' && kind != 'X')
    Fail(pattern, at, "the format \"" + std::string(format) + "\" is not a standard numeric format");

  const auto parameter = ReadParameter(value);
  // Comes after the format checks, so a malformed format throws even when the parameter is a text.
  if (!parameter) {
    out.append(value);  // a text takes no number format
    return;
  }
  if ((kind == 'D' || kind == 'X') && !parameter->whole)
    Fail(pattern, at, "the format \"" + std::string(format) + "\" takes whole numbers, not " + value);
  if (kind == 'X') {
    AppendHex(*parameter->whole, letter == 'X', precision.value_or(0), out);
    return;
  }
  // Halves round away from zero, so 2.5 under "F0" gives 3; ICU's own default would round to the
  // even 2.
  auto formatter = number::NumberFormatter::withLocale(NumberLocale(culture)).roundingMode(UNUM_ROUND_HALFUP);
  UErrorCode status = U_ZERO_ERROR;
  if (kind == 'D') {
    // The precision is the least number of digits, with the sign not counted: -7 under "D3" gives
    // -007.
    Append(formatter.grouping(UNUM_GROUPING_OFF)
               .integerWidth(number::IntegerWidth::zeroFillTo(precision.value_or(1)))
               .formatInt(*parameter->whole, status),
           out);
    return;
  }
  // Without a precision two decimals are written, so 3 under "F" becomes 3.00 in an English
  // culture.
  auto fixed = formatter.precision(number::Precision::fixedFraction(precision.value_or(2)));
  if (kind == 'N') {
    // This grouping also separates four-digit numbers in cultures that by default leave them
    // whole, such as Spanish.
    Append(fixed.grouping(UNUM_GROUPING_ON_ALIGNED).formatDouble(parameter->value, status), out);
  } else if (kind == 'F') {
    Append(fixed.grouping(UNUM_GROUPING_OFF).formatDouble(parameter->value, status), out);
  } else {
    // The percent unit adds only the sign, so the value is scaled separately: 0.256 under "P1"
    // shows 25.6 with the culture's percent sign.
    Append(fixed.grouping(UNUM_GROUPING_ON_ALIGNED)
               .unit(icu::NoUnit::percent())
               .scale(number::Scale::powerOfTen(2))
               .formatDouble(parameter->value, status),
           out);
  }
}

// [SECTION] Format items

// The item whose "{" is just before `at`; answers the position after its "}".
std::size_t AppendItem(std::string_view pattern, std::size_t at, const std::vector<std::string>& values,
                       std::string_view culture, std::string& out) {
  const std::size_t open = at - 1;
  const auto index = ReadNumber(pattern, at, 1000000);
  if (!index) Fail(pattern, open, "a format item needs the index of its parameter");
  SkipBlanks(pattern, at);
  int alignment = 0;
  if (at < pattern.size() && pattern[at] == ',') {
    SkipBlanks(pattern, ++at);
    // A minus puts the text on the left and the padding after it; ReadNumber takes no sign, so it
    // is read here.
    const bool left = at < pattern.size() && pattern[at] == '-';
    if (left) ++at;
    const auto width = ReadNumber(pattern, at, kMaxAlignment);
    if (!width) Fail(pattern, open, "the alignment is not a number up to " + std::to_string(kMaxAlignment));
    alignment = left ? -*width : *width;
    SkipBlanks(pattern, at);
  }
  std::string_view format;
  if (at < pattern.size() && pattern[at] == ':') {
    const std::size_t start = ++at;
    // Stopping at "{" as well makes "{0:N2{1}" fail as not closed, rather than take the second
    // item into the format.
    while (at < pattern.size() && pattern[at] != '}' && pattern[at] != '{')
      ++at;
    format = pattern.substr(start, at - start);
  }
  if (at >= pattern.size() || pattern[at] != '}') Fail(pattern, open, "the format item is not closed");
  if (static_cast<std::size_t>(*index) >= values.size())
    Fail(pattern, open,
         "the index " + std::to_string(*index) + " is past the " + std::to_string(values.size()) +
             " parameters");

  // The output already holds earlier text, so the start of this item is kept to measure and pad it
  // alone.
  const std::size_t start = out.size();
  AppendFormatted(pattern, open, values[static_cast<std::size_t>(*index)], format, culture, out);
  const std::size_t width = static_cast<std::size_t>(alignment < 0 ? -alignment : alignment);
  const std::size_t length = CodePoints(std::string_view(out).substr(start));
  // With "ab", an alignment of 5 puts three blanks before the text and -5 puts them after it. A
  // longer value is not cut.
  if (width > length) {
    if (alignment > 0) {
      out.insert(start, width - length, ' ');
    } else {
      out.append(width - length, ' ');
    }
  }
  return at + 1;
}

}  // namespace

// Falls back to the invariant culture when there is no service or no active language.
std::string_view ActiveCulture(const ILocalizationService* service) {
  const ILanguage* language = service ? service->ActiveLanguage() : nullptr;
  return language ? std::string_view(language->CultureInfo()) : std::string_view(Language::kInvariantCulture);
}

void FormatComposite(std::string_view pattern, const std::vector<std::string>& values, std::string& out,
                     std::string_view culture) {
  // The output is emptied before anything is read, so it must not be one of the values or hold the
  // pattern's text.
  out.clear();
  std::size_t at = 0;
  while (at < pattern.size()) {
    const std::size_t brace = pattern.find_first_of("{}", at);
    if (brace == std::string_view::npos) {
      out.append(pattern.substr(at));
      break;
    }
    out.append(pattern.substr(at, brace - at));
    // Tested before an item is looked for, so "{{0}}" yields the text {0}: "{{" gives "{", the 0
    // is copied, and "}}" gives "}".
    const bool doubled = brace + 1 < pattern.size() && pattern[brace + 1] == pattern[brace];
    if (doubled) {
      out.push_back(pattern[brace]);
      at = brace + 2;
    } else if (pattern[brace] == '{') {
      at = AppendItem(pattern, brace + 1, values, culture, out);
    } else {
      Fail(pattern, brace, "a '}' closes nothing");
    }
  }
}

}  // namespace framework::localization
