/*
 * Picks the font a text is shown in by testing its characters one by one against the wanted font
 * and changing to a fallback at the first one missing.
 */
#include "framework/localization/FontUtility.h"

#include <fmt/format.h>

#include "engine/Utf8.h"
#include "framework/logging/Log.h"

namespace framework::localization {

const engine::Font* FontUtility::DefaultFont() {
  return defaultFont_ ? defaultFont_ : &engine::Fonts::Default();
}

const engine::Font* FontUtility::FallbackFor(const engine::Font* font) {
  if (defaultFont_ || !font) return DefaultFont();
  return &engine::Fonts::FallbackFor(*font);
}

bool FontUtility::FontHasCharacter(const engine::Font& font, char32_t c) {
  if (c == 9 || c == 10 || c == 13 || c == 127 || c == 160 || c == 0x2019 || IsBidiControl(c)) return true;
  return font.HasCharacter(c);
}

const engine::Font* FontUtility::ValidateText(const engine::Font* font, std::string_view text) {
  if (!font) return DefaultFont();
  for (std::size_t i = 0; i < text.size();) {
    // Next moves i past the character, so start keeps where it began for the excerpt in the
    // warning.
    const std::size_t start = i;
    const char32_t c = engine::utf8::Next(text, i);
    if (c > 0xFFFF) continue;  // a surrogate pair where the text is UTF-16
    if (FontHasCharacter(*font, c)) continue;
    logging::Log::WarningFormat("Unsupported character {0} ({1}) in text \"{2}\"",
                                text.substr(start, i - start), static_cast<std::uint32_t>(c), text);
    // The first missing character settles the font for the whole text, and the rest is not tested.
    return FallbackFor(font);
  }
  return font;
}

}  // namespace framework::localization
