#pragma once
// The fallback font and the per-character font test of the labels. Main thread only.
#include <string_view>

#include "engine/Fonts.h"

namespace framework::localization {

class FontUtility {
 public:
  // The fallback font: the engine's built-in font chain (engine::Fonts::Default()) unless set.
  static const engine::Font* DefaultFont();
  static void SetDefaultFont(const engine::Font* font) { defaultFont_ = font; }
  // The fallback of the designer font's weight: bold titles stay bold in a script their font lacks.
  // DefaultFont() when that was set.
  static const engine::Font* FallbackFor(const engine::Font* font);

  // True without asking the font for tab, line feed, carriage return, delete, no-break space,
  // U+2019 and the invisible bidirectional controls; otherwise whether the font has a glyph.
  static bool FontHasCharacter(const engine::Font& font, char32_t c);
  // The font when it has every character of the text (supplementary characters are not checked),
  // else FallbackFor(font) with a warning naming the first missing one.
  static const engine::Font* ValidateText(const engine::Font* font, std::string_view text);

  // Directional marks, embeddings, overrides and isolates: never drawn.
  static bool IsBidiControl(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
  }

 private:
  static inline const engine::Font* defaultFont_ = nullptr;
};

}  // namespace framework::localization
