/*
 * Decides whether a font can show a text and picks the fallback font when it cannot. ValidateText
 * walks the UTF-8 text with NextCodePoint and asks FontHasCharacter about each character, stopping
 * at the first one missing.
 */
#include "framework/localization/FontUtility.h"

#include <fmt/format.h>

#include "framework/logging/Log.h"

namespace framework::localization {

// The caller must make sure that i is below s.size(), as the first byte is read unchecked. For E2
// 80 99, two bytes follow, the mask 0x0F leaves 2, and the shifts give 0x80 and then 0x2019.
char32_t NextCodePoint(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i++);
  if (c < 0x80) return c;
  const int extra = c >= 0xF8 ? -1 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
  if (extra < 0) return 0xFFFD;
  char32_t cp = c & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    // The offending byte is not consumed, so the next call starts on it and a valid character
    // after a truncated sequence survives.
    if (i >= s.size() || (byte(i) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (byte(i++) & 0x3F);
  }
  return cp;
}

const engine::Font* FontUtility::DefaultFont() {
  return defaultFont_ ? defaultFont_ : &engine::Fonts::Default();
}

bool FontUtility::FontHasCharacter(const engine::Font& font, char32_t c) {
  if (c == 9 || c == 10 || c == 13 || c == 127 || c == 160 || c == 0x2019 || IsBidiControl(c)) return true;
  return font.HasCharacter(c);
}

const engine::Font* FontUtility::ValidateText(const engine::Font* font, std::string_view text) {
  if (!font) return DefaultFont();
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t c = NextCodePoint(text, i);
    if (c > 0xFFFF) continue;  // a surrogate pair where the text is UTF-16
    if (FontHasCharacter(*font, c)) continue;
    logging::Log::WarningFormat("Unsupported character {0} ({1}) in text \"{2}\"",
                                text.substr(start, i - start), static_cast<std::uint32_t>(c), text);
    // One missing character moves the whole text to the fallback font, which is not itself checked
    // here.
    return DefaultFont();
  }
  return font;
}

}  // namespace framework::localization
