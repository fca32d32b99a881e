// The font library (has-character, advances at a size, the fallback chain) and the device language
// read from a locale name.
#include <gtest/gtest.h>

#include "engine/Application.h"
#include "engine/Fonts.h"

namespace {

TEST(Fonts, NamesResolveAsContentWritesThemAndTheFallbackCoversCjk) {
  // Find copes with an empty name, a short alias and different letter case, and it answers an
  // unknown name with DejaVu Sans. Get has no such substitute and returns null, so its callers
  // must check.
  EXPECT_EQ(engine::Fonts::Find("").Name(), "Default");
  EXPECT_EQ(engine::Fonts::Find("bold").Name(), "DejaVu Sans Bold");
  EXPECT_EQ(engine::Fonts::Find("dejavu sans").Name(), "DejaVu Sans");
  EXPECT_EQ(engine::Fonts::Find("Something Else").Name(), "DejaVu Sans");
  EXPECT_EQ(engine::Fonts::Get("Something Else"), nullptr);

  const engine::Font& dejavu = engine::Fonts::Find("DejaVu Sans");
  EXPECT_TRUE(dejavu.HasCharacter(U'A'));
  EXPECT_TRUE(dejavu.HasCharacter(0xFEFC)) << "Arabic presentation forms";
  // A font asked directly answers for its own glyphs only. The default font also looks through its
  // fallback chain, so the same character is found there.
  EXPECT_FALSE(dejavu.HasCharacter(U'語'));
  EXPECT_TRUE(engine::Fonts::Default().HasCharacter(U'語'));
  EXPECT_TRUE(engine::Fonts::Default().HasCharacter(U'한'));
  EXPECT_EQ(dejavu.Advance(U'語', 40), 0) << "a missing character takes no room";
}

TEST(Fonts, AdvancesGrowWithTheSizeAndTheLineHeightIsGivenAtTheBaseSize) {
  const engine::Font& font = engine::Fonts::Find("DejaVu Sans");
  const int small = font.Advance(U'W', 20), large = font.Advance(U'W', 80);
  EXPECT_GT(small, 0);
  // The size grows from 20 to 80, a factor of 4. The small advance is held as a whole number, so a
  // rounding error of up to one unit is multiplied by four; hence the tolerance.
  EXPECT_NEAR(large, 4 * small, 4);
  EXPECT_GT(font.GlyphHeight(U'W', 80), font.GlyphHeight(U'W', 20));
  EXPECT_GT(font.LineHeight(), static_cast<float>(font.BaseSize()));
  EXPECT_LT(font.LineHeight(), 2.0f * static_cast<float>(font.BaseSize()));
}

TEST(Fonts, AScriptJoinsTheFallbackChainOnceAndUnknownScriptsAreRefused) {
  // The chain is shared by the whole process, so this check holds only if nothing has required the
  // script earlier in the run.
  EXPECT_FALSE(engine::Fonts::Default().HasCharacter(U'क'));
  EXPECT_TRUE(engine::Fonts::RequireScript("Deva"));
  // Asking again for a script that has already joined succeeds as well.
  EXPECT_TRUE(engine::Fonts::RequireScript("Deva"));
  EXPECT_TRUE(engine::Fonts::Default().HasCharacter(U'क'));
  EXPECT_FALSE(engine::Fonts::RequireScript("Klingon"));
}

TEST(DeviceLanguage, LocaleNamesGiveTheSystemLanguageAndCountry) {
  struct Case {
    const char* locale;
    const char* language;
    const char* country;
  };
  // Language and country are judged separately: "xx_YY" has an unknown language but still gives
  // YY. Anything after the country, such as ".UTF-8@x", is ignored. Chinese is the case where the
  // country picks the language, CN for simplified and TW for traditional.
  const Case cases[] = {
      {"de_DE.UTF-8", "German", "DE"},
      {"tr_TR", "Turkish", "TR"},
      {"zh_CN.UTF-8", "ChineseSimplified", "CN"},
      {"zh_TW", "ChineseTraditional", "TW"},
      {"ar_SA.UTF-8@x", "Arabic", "SA"},
      {"nb_NO", "Norwegian", "NO"},
      {"C", "Unknown", ""},
      {"POSIX", "Unknown", ""},
      {"", "Unknown", ""},
      {"xx_YY", "Unknown", "YY"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(engine::Application::LanguageOfLocale(c.locale), c.language) << c.locale;
    EXPECT_EQ(engine::Application::CountryOfLocale(c.locale), c.country) << c.locale;
  }
}

}  // namespace
