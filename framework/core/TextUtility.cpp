/*
 * Changes the case of UTF-8 text through ICU and tests text for right-to-left characters. Case
 * changes decode to an ICU string, resolve the culture to a locale, convert, and encode back to
 * UTF-8. The right-to-left tests take another path: they decode to raw UTF-16 units, read code
 * points from these and look each one up in a sorted range table. Nothing is kept between calls;
 * the table is constant.
 */
#include "framework/core/TextUtility.h"

#include <fmt/format.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <stdexcept>

#include "engine/Utf8.h"
#include "framework/core/Exceptions.h"

namespace framework::core {
namespace {

// [SECTION] Culture and conversions

icu::Locale LocaleOf(std::string_view culture) {
  if (culture.empty()) return icu::Locale::getDefault();
  const std::string name(culture);
  // A hyphen marks a language tag, so "en-US" is parsed as one, while "tr" goes to the locale
  // constructor below. A name that either way rejects falls back to ICU's default locale instead
  // of failing.
  if (name.find('-') != std::string::npos) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(name, status);
    if (U_SUCCESS(status) && !locale.isBogus()) return locale;
    return icu::Locale::getDefault();
  }
  icu::Locale locale(name.c_str());
  return locale.isBogus() ? icu::Locale::getDefault() : locale;
}

icu::UnicodeString FromUtf8(std::string_view text) {
  std::u16string units;
  engine::utf8::ToUtf16(text, units);
  // This constructor copies the units, so the local buffer may end with the function.
  return icu::UnicodeString(reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()));
}

std::string ToUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// The UTF-16 units of a UTF-8 text, and whether the text was well-formed. Surrogates encoded
// directly in the bytes (which some tools write for unpaired ones) come out as the lone units they
// stand for, so the right-to-left validation can name them; other bad bytes read as U+FFFD.
std::u16string ToUtf16Units(std::string_view text, bool& wellFormed) {
  std::u16string units;
  wellFormed = true;
  for (std::size_t i = 0; i < text.size();) {
    const engine::utf8::Decoded d = engine::utf8::Decode(text, i);
    i += d.length;
    // One bad sequence anywhere clears the flag for the whole text, but decoding goes on so that
    // the caller gets all units.
    wellFormed = wellFormed && d.wellFormed;
    // Values above the 16-bit range need two units: U+1F600 becomes D83D DE00.
    if (d.value >= 0x10000) {
      units.push_back(static_cast<char16_t>(U16_LEAD(d.value)));
      units.push_back(static_cast<char16_t>(U16_TRAIL(d.value)));
    } else {
      units.push_back(static_cast<char16_t>(d.value));
    }
  }
  return units;
}

bool IsWhiteSpace(UChar32 c) {
  return u_isUWhiteSpace(c);
}

// [SECTION] Right-to-left table: the characters of bidirectional class R or AL.

struct Range {
  char32_t first, last;
};
// The binary search below needs the ranges in ascending order without overlap; both ends are
// inclusive.
constexpr Range kRightToLeft[] = {
    {0x05BE, 0x05BE},   {0x05C0, 0x05C0},   {0x05C3, 0x05C3},   {0x05C6, 0x05C6},   {0x05D0, 0x05EA},
    {0x05F0, 0x05F4},   {0x0608, 0x0608},   {0x060B, 0x060B},   {0x060D, 0x060D},   {0x061B, 0x061B},
    {0x061E, 0x064A},   {0x066D, 0x066F},   {0x0671, 0x06D5},   {0x06E5, 0x06E6},   {0x06EE, 0x06EF},
    {0x06FA, 0x070D},   {0x0710, 0x0710},   {0x0712, 0x072F},   {0x074D, 0x07A5},   {0x07B1, 0x07B1},
    {0x07C0, 0x07EA},   {0x07F4, 0x07F5},   {0x07FA, 0x07FA},   {0x0800, 0x0815},   {0x081A, 0x081A},
    {0x0824, 0x0824},   {0x0828, 0x0828},   {0x0830, 0x083E},   {0x0840, 0x0858},   {0x085E, 0x085E},
    {0x200F, 0x200F},   {0xFB1D, 0xFB1D},   {0xFB1F, 0xFB28},   {0xFB2A, 0xFB36},   {0xFB38, 0xFB3C},
    {0xFB3E, 0xFB3E},   {0xFB40, 0xFB41},   {0xFB43, 0xFB44},   {0xFB46, 0xFBC1},   {0xFBD3, 0xFD3D},
    {0xFD50, 0xFD8F},   {0xFD92, 0xFDC7},   {0xFDF0, 0xFDFC},   {0xFE70, 0xFE74},   {0xFE76, 0xFEFC},
    {0x10800, 0x10805}, {0x10808, 0x10808}, {0x1080A, 0x10835}, {0x10837, 0x10838}, {0x1083C, 0x1083C},
    {0x1083F, 0x10855}, {0x10857, 0x1085F}, {0x10900, 0x1091B}, {0x10920, 0x10939}, {0x1093F, 0x1093F},
    {0x10A00, 0x10A00}, {0x10A10, 0x10A13}, {0x10A15, 0x10A17}, {0x10A19, 0x10A33}, {0x10A40, 0x10A47},
    {0x10A50, 0x10A58}, {0x10A60, 0x10A7F}, {0x10B00, 0x10B35}, {0x10B40, 0x10B55}, {0x10B58, 0x10B72},
    {0x10B78, 0x10B7F},
};

bool IsRightToLeft(char32_t c) {
  // Finds the first range that starts after c, so only the range before it can hold c. For 0x05EB
  // that is 0x05D0 to 0x05EA, which ends too early, so the answer is false. A character below the
  // first range has no range before it.
  auto it = std::upper_bound(std::begin(kRightToLeft), std::end(kRightToLeft), c,
                             [](char32_t v, const Range& r) { return v < r.first; });
  return it != std::begin(kRightToLeft) && c <= std::prev(it)->last;
}

// The code point at `position`; throws at a lone surrogate.
char32_t CodePointAt(const std::u16string& units, std::size_t position) {
  if (position >= units.size()) throw std::out_of_range("Index was out of range. (Parameter 'position')");
  const char16_t unit = units[position];
  if (U16_IS_LEAD(unit)) {
    if (position + 1 < units.size() && U16_IS_TRAIL(units[position + 1]))
      return U16_GET_SUPPLEMENTARY(unit, units[position + 1]);
    throw std::invalid_argument(fmt::format(
        "Found a high surrogate char without a following low surrogate at index: {0}.", position));
  }
  // The second half of a valid pair fails here too, so callers must step over whole code points.
  if (U16_IS_TRAIL(unit))
    throw std::invalid_argument(fmt::format(
        "Found a low surrogate char without a preceding high surrogate at index: {0}.", position));
  return unit;
}

// Keeps the leading white space, upper-cases the first character after it and lower-cases the
// rest, so " how ARE you" becomes " How are you".
icu::UnicodeString SentencePiece(const icu::UnicodeString& piece, const icu::Locale& locale) {
  int32_t i = 0;
  while (i < piece.length() && IsWhiteSpace(piece.char32At(i)))
    i = piece.moveIndex32(i, 1);
  // A piece of white space alone becomes empty: "a.  .b" gives "A..B".
  if (i >= piece.length()) return {};
  // Moves by code point, so a surrogate pair is not split between first and rest.
  const int32_t afterFirst = piece.moveIndex32(i, 1);
  icu::UnicodeString lead(piece, 0, i);
  icu::UnicodeString first(piece, i, afterFirst - i);
  icu::UnicodeString rest(piece, afterFirst);
  return lead + first.toUpper(locale) + rest.toLower(locale);
}

}  // namespace

// [SECTION] Case formats

std::string TextUtility::ToCase(std::string_view text, TextCaseFormat format, std::string_view culture) {
  switch (format) {
    case TextCaseFormat::Raw:
      return std::string(text);
    case TextCaseFormat::UpperCase:
      return ToUtf8(FromUtf8(text).toUpper(LocaleOf(culture)));
    case TextCaseFormat::LowerCase:
      return ToUtf8(FromUtf8(text).toLower(LocaleOf(culture)));
    case TextCaseFormat::SentenceCase:
      return ToSentenceCase(text, U'.', culture);
    case TextCaseFormat::TitleCase:
      return ToTitleCase(text, culture);
  }
  // Reached only by a value cast from outside the enum, since each named format returns above.
  throw std::out_of_range("Unsupported TextCaseFormat (Parameter 'format')");
}

// Trims the outer white space, cuts the text at each delimiter and passes each piece to
// SentencePiece. "hi. YOU." is cut into "hi", " YOU" and a dropped empty piece, and the result is
// "Hi. You."
std::string TextUtility::ToSentenceCase(std::string_view text, char32_t delimiter, std::string_view culture) {
  if (text.empty()) return {};
  const icu::UnicodeString whole = FromUtf8(text);
  int32_t begin = 0, end = whole.length();
  while (begin < end && IsWhiteSpace(whole.char32At(begin)))
    begin = whole.moveIndex32(begin, 1);
  // Steps back one code point before testing, because end lies just past the last character.
  while (end > begin && IsWhiteSpace(whole.char32At(whole.moveIndex32(end, -1))))
    end = whole.moveIndex32(end, -1);
  if (begin == end) return {};
  const icu::UnicodeString trimmed(whole, begin, end - begin);
  const icu::UnicodeString separator(static_cast<UChar32>(delimiter));
  const icu::Locale locale = LocaleOf(culture);

  const bool endsWithDelimiter = trimmed.endsWith(separator);
  icu::UnicodeString out;
  int32_t start = 0;
  bool firstPiece = true;
  while (true) {
    int32_t at = trimmed.indexOf(separator, start);
    const bool last = at < 0;
    if (last) at = trimmed.length();
    // The empty piece after a closing delimiter is dropped; the delimiter is put back below.
    if (!(last && endsWithDelimiter)) {
      // The delimiter goes before every piece but the first, so empty pieces between two
      // delimiters keep both of them.
      if (!firstPiece) out += separator;
      out += SentencePiece(icu::UnicodeString(trimmed, start, at - start), locale);
      firstPiece = false;
    }
    if (last) break;
    // The delimiter may take two UTF-16 units, hence its length and not 1.
    start = at + separator.length();
  }
  if (endsWithDelimiter) out += separator;
  return ToUtf8(out);
}

std::string TextUtility::ToTitleCase(std::string_view text, std::string_view culture) {
  // Both steps in the text's culture: the device's would give a Turkish "istanbul" an undotted "I".
  const icu::Locale locale = LocaleOf(culture);
  icu::UnicodeString s = FromUtf8(text);
  s.toLower(locale);
  // Without a break iterator passed in, ICU opens its own for the locale to find the word starts.
  s.toTitle(nullptr, locale);
  return ToUtf8(s);
}

std::string TextUtility::GetNonWrappedVisualStringFromBdiString(std::string_view text, bool,
                                                                TextCaseFormat caseFormat,
                                                                std::string_view culture) {
  return ToCase(text, caseFormat, culture);
}

// [SECTION] Right-to-left detection

bool TextUtility::IsCharacterRAndAlCat(std::string_view text, std::size_t position) {
  // Empty text answers false before the position is checked, so no position throws for it.
  if (text.empty()) return false;
  bool wellFormed = true;
  return IsRightToLeft(CodePointAt(ToUtf16Units(text, wellFormed), position));
}

bool TextUtility::IsAnyCharacterRightToLeft(std::string_view text) {
  if (text.empty()) return false;
  bool wellFormed = true;
  const std::u16string units = ToUtf16Units(text, wellFormed);
  try {
    for (std::size_t i = 0; i < units.size();) {
      const char32_t c = CodePointAt(units, i);
      // The first match ends the scan; later units and the wellFormed flag are then not looked at.
      if (IsRightToLeft(c)) return true;
      // A code point above 0xFFFF took two units; a step of 1 would land on its low surrogate and
      // throw.
      i += c > 0xFFFF ? 2 : 1;
    }
    // Bad bytes decoded to U+FFFD pass the scan, so the flag is tested here and thrown into the
    // same handler as lone surrogates.
    if (!wellFormed) throw std::invalid_argument("The text is not well-formed UTF-8.");
    return false;
  } catch (const std::exception& e) {
    std::string dump;
    for (char16_t unit : units) {
      if (!dump.empty()) dump += ' ';
      // Units are written without padding, so U+05D0 shows as 5D0.
      dump += fmt::format("{:X}", static_cast<unsigned>(unit));
    }
    Exceptions::Throw(std::invalid_argument(
        "Exception in Right-To-Left text validation.\nOriginal string:\n" + std::string(text) +
        "\nHex string dump:\n" + dump + "\nInner exception:\n" + e.what()));
    return false;
  }
}

}  // namespace framework::core
