/*
 * Converts between UTF-8 bytes and code points, and re-encodes text as UTF-16. IsValid and ToUtf16
 * walk a text with Next, which handles ASCII itself and hands other bytes to Decode. Each step
 * advances by at least one byte, so the loops end on malformed input too.
 */
#include "engine/Utf8.h"

namespace engine::utf8 {

Decoded Decode(std::string_view text, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = at(i);
  if (lead < 0x80) return {lead, 1, true};
  int extra = 0;
  char32_t value = 0;
  // The second byte's range rules out overlong forms, and values above U+10FFFF, at once.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // Continuation bytes, C0, C1 and F5 to FF cannot start a sequence, so each is consumed alone.
    return {kReplacement, 1, false};
  }
  std::uint8_t length = 1;
  for (int k = 0; k < extra; ++k, ++length) {
    if (i + length >= text.size()) return {kReplacement, length, false};
    const unsigned char next = at(i + length);
    // The rejected byte is left out of the length and gets read again as a possible lead: E0 80
    // stops at length 1, then 80 fails by itself.
    if (next < low || next > high) return {kReplacement, length, false};
    low = 0x80, high = 0xBF;
    value = value << 6 | (next & 0x3F);
  }
  // Lead ED keeps the full second-byte range, so surrogates get this far: ED A0 80 gives D800 with
  // length 3.
  if (value >= 0xD800 && value <= 0xDFFF) return {value, length, false};
  return {value, length, true};
}

bool IsValid(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    bool bad = false;
    Next(text, i, &bad);
    if (bad) return false;
  }
  return true;
}

void Append(std::string& out, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | c >> 6));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // U+20AC becomes E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | c >> 12));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | c >> 18));
    out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void ToUtf16(std::string_view text, std::u16string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = Next(text, i);
    if (c >= 0x10000) {
      // U+1F600 leaves F600 after the subtraction, giving D83D then DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      // Next returns no surrogates, so a unit written here cannot be mistaken for half of a pair.
      out.push_back(static_cast<char16_t>(c));
    }
  }
}

}  // namespace engine::utf8
