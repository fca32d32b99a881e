// The localization service: the language choice, lookups, observers, font checks and bidi.
#include <gmock/gmock.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "framework/core/TextUtility.h"
#include "framework/localization/FontUtility.h"
#include "framework/localization/LocalizationConfig.h"
#include "tests/framework/localization/LocalizationFixture.h"

namespace {

using namespace localization_test;
using framework::localization::ApplyBidirectional;
using framework::localization::FontUtility;
using framework::localization::ILanguageChangeObserver;
using framework::localization::Language;
using framework::localization::LanguageTranslationsCollection;
using framework::localization::LocalizationConfigNodeController;
using testing::Contains;
using testing::ElementsAre;

// [SECTION] The language choice

TEST_F(Localization, ChoosesTheDeviceLanguageElseTheDefaultElseAnyEnglishElseTheFirst) {
  // An extra of {} is a null json value, not an object, so Node skips its update and the node
  // keeps just languages and texts.
  struct Case {
    const char* what;
    json languages;
    json extra;
    const char* device;
    const char* chosen;
  };
  // The row for "British English" shows that the English step looks inside the name: Czech is the
  // device and French the default, neither is in the list, and "British English" wins although
  // Japanese comes first.
  const Case cases[] = {
      {"the device's language", json::array({Lang("English"), Lang("German")}), {}, "German", "German"},
      {"device language in another letter case",
       json::array({Lang("English"), Lang("German")}),
       {},
       "GERMAN",
       "German"},
      {"an unconfigured device language falls back to the default",
       json::array({Lang("English")}),
       {{"defaultLanguage", "English"}},
       "Hebrew",
       "English"},
      {"no default configured: a language named English",
       json::array({Lang("Japanese"), Lang("British English")}),
       {{"defaultLanguage", "French"}},
       "Czech",
       "British English"},
      {"nothing English: the first usable one",
       json::array({Lang("Japanese"), Lang("Korean")}),
       {{"defaultLanguage", "French"}},
       "Czech",
       "Japanese"},
      {"the default is forced",
       json::array({Lang("English"), Lang("German")}),
       {{"forceDefaultLanguage", true}, {"defaultLanguage", "English"}},
       "German",
       "English"},
      {"an unsupported device language is skipped",
       json::array({Lang("English"), json{{"name", "German"}, {"isSupported", false}}}),
       {},
       "German",
       "English"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a fresh framework: tear down the last one.
    Core::Deinitialize();
    // The first pass tears down before anything was started here. Start then sets the device
    // language ahead of Core::Initialize, because the choice is made while the service starts.
    Start(Node(c.languages, json::object(), c.extra), c.device);
    EXPECT_EQ(Active(), c.chosen);
    EXPECT_TRUE(service->IsReady());
  }
}

TEST_F(Localization, NoConfiguredLanguageLeavesNoneActiveButTheServiceReady) {
  Start(Node(json::array(), json::object()));
  // An empty list is a valid configuration: the active language is a null pointer, so callers have
  // to check it even when IsReady returns true.
  EXPECT_EQ(service->ActiveLanguage(), nullptr);
  EXPECT_TRUE(service->IsReady());
  EXPECT_TRUE(Core::IsInitialized());
}

TEST_F(Localization, SettingTheActiveLanguageAgainRaisesNothingAndAnUnknownNameKeepsTheLanguage) {
  Start(Node(json::array({Lang("English"), Lang("German")}), json::object()));
  int changes = 0;
  service->LanguageChanged.Add([&](const ILanguage&) { ++changes; });
  // Start uses English as the device language by default, so this asks for what is already active:
  // the call still returns true, but no event follows.
  EXPECT_TRUE(service->SetActiveLanguage("English"));
  EXPECT_EQ(changes, 0);
  // Names match in any letter case, while Active() reports the configured spelling, "German".
  EXPECT_TRUE(service->SetActiveLanguage("german"));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(Active(), "German");
  // A bad name from a menu or a component is logged and changes nothing; it never throws.
  EXPECT_FALSE(service->SetActiveLanguage("Klingon"));
  // The cast picks the overload that takes a language pointer; null is refused with false, just
  // like an unknown name.
  EXPECT_FALSE(service->SetActiveLanguage(static_cast<const ILanguage*>(nullptr)));
  EXPECT_EQ(Active(), "German");
  EXPECT_EQ(changes, 1);
  EXPECT_THAT(console.Texts(engine::LogType::Error),
              Contains("There's no language with identifier: 'Klingon' in the Localization Config."));
}

// [SECTION] Lookups

TEST_F(Localization, LooksTextsUpInTheActiveLanguageAndShowsTheKeyOrADiagnosticWhenMissing) {
  // The texts are keyed by the lower-case language name. German has no "ok", which lets the
  // lookups below show what happens when another language has the key and the active one does not.
  const json texts = {{"english", {{"level", "Level {0}"}, {"ok", "OK"}}},
                      {"german", {{"level", "Stufe {0}"}}}};
  Start(Node(json::array({Lang("English"), Lang("German")}), texts), "German");
  EXPECT_EQ(service->GetStringFormat("level", {"5"}), "Stufe 5");
  // The second argument names the language to search in place of the active one, again in any
  // letter case. GetString leaves {0} as it stands; GetStringFormat above fills it in.
  EXPECT_EQ(service->GetString("level", "ENGLISH"), "Level {0}");
  // There is no fallback to the English "OK": a key absent from the active language comes back as
  // the text itself, with a warning.
  EXPECT_EQ(service->GetString("ok"), "ok");
  EXPECT_THAT(console.Texts(engine::LogType::Warning),
              Contains("Key 'ok' not found in localization data for 'German'"));
  EXPECT_EQ(service->GetString(""), "");
  EXPECT_THAT(service->GetAllStrings(), ElementsAre("Stufe {0}"));
  // A key that holds the path separator does not reach into another language's texts.
  EXPECT_EQ(service->GetString("../english/ok"), "../english/ok");
}

TEST_F(Localization, DebugInfoNamesWhatWasMissing) {
  // German is active but has no texts at all, so even the lookup of a whole language's node has to
  // end in the diagnostic rather than a failure.
  Start(Node(json::array({Lang("English"), Lang("German")}), {{"english", {{"ok", "OK"}}}},
             {{"returnDebugInfoInLocalizedStrings", true}}),
        "German");
  // With the debug flag on, the result is the reason, then " / " and the key; without the flag the
  // same lookup would return plain "ok". An empty key leaves nothing to append, so its reason
  // stands alone.
  EXPECT_EQ(service->GetString("ok"), "key not found in lang German / ok");
  EXPECT_EQ(service->GetString(""), "key is empty");
  EXPECT_EQ(service->GetString("ok", static_cast<const ILanguage*>(nullptr)), "language is null / ok");
}

TEST_F(Localization, UnsupportedLanguagesAreLeftOutAndLookedUpWithAWarning) {
  Start(
      Node(json::array({Lang("English"), json{{"name", "Korean"}, {"isSupported", false}}}), json::object()));
  EXPECT_THAT(service->GetAllLanguageNames(), ElementsAre("English"));
  // An unsupported language yields null here, the same as a name that was never configured; the
  // warning is what tells the two apart.
  EXPECT_EQ(service->GetLanguage("Korean"), nullptr);
  EXPECT_THAT(console.Texts(engine::LogType::Warning),
              Contains("Language `Korean` is in config, but is unsupported."));
}

TEST_F(Localization, TranslationFilesFillTheTreeAndTheConfigurationWins) {
  const auto folder = harness.DataDir() / "resources" / "Localization";
  std::filesystem::create_directories(folder);
  // The file has to exist before Start brings up the service. The stream is a temporary, so it is
  // flushed and closed at the end of this statement.
  std::ofstream(folder / "german.json") << R"({"level": "Stufe {0}", "ok": "Gut", "bad": 5})";
  Start(Node(json::array({Lang("English"), Lang("German")}), {{"german", {{"ok", "OK"}}}}), "German");
  // "level" is in the file alone and "ok" in both sources, so the two are merged key by key: the
  // configuration's "OK" replaces "Gut" without dropping the rest of the file.
  EXPECT_EQ(service->GetStringFormat("level", {"2"}), "Stufe 2");
  EXPECT_EQ(service->GetString("ok"), "OK");
  // The value 5 is a number, not a text, so the key counts as not found and is returned, while the
  // other entries of the file still load.
  EXPECT_EQ(service->GetString("bad"), "bad");
}

TEST(LanguageTranslationsCollection, SerializesOnlyEntriesWithAKeyUnderTheLowerCaseName) {
  LanguageTranslationsCollection collection;
  // Two entries must disappear: the text with the empty key inside English, and the whole language
  // whose name is empty.
  collection.languageTranslations = {{"English", {{"", "x"}, {"a", "b"}}}, {"", {{"c", "d"}}}};
  const auto tree = collection.Serialize();
  ASSERT_EQ(tree->Entries().size(), 1u);
  const auto english = tree->GetPropertyTree("english");
  ASSERT_NE(english, nullptr);
  ASSERT_EQ(english->Entries().size(), 1u);
  EXPECT_EQ(english->GetValue("a"), "b");
}

// [SECTION] Cultures

TEST(LanguageCulture, ConfiguredNameThenTableThenCurrentThenInvariant) {
  struct Case {
    const char* name;
    const char* configured;
    const char* culture;
  };
  // A configured name that is no culture does not fall through to the table: German with "xx-YY"
  // gives "root", not a German culture.
  const Case cases[] = {
      {"Turkish", "", "tr-TR"},       // the table, whatever the device's locale
      {"Turkish", "tr", "tr"},        // the configured name first
      {"German", "xx-YY", "root"},    // not a culture: invariant
      {"Klingon", "de_AT", "de-AT"},  // written the POSIX way
  };
  // Language is filled in by hand, since CultureInfo() works from its two names and needs no
  // running service.
  for (const auto& c : cases) {
    Language language;
    language.name = c.name;
    language.cultureInfoName = c.configured;
    EXPECT_EQ(language.CultureInfo(), c.culture) << c.name << " / " << c.configured;
  }
}

TEST_F(Localization, TurkishCasesTheTurkishWay) {
  Start(Node(json::array({Lang("English"), Lang("Turkish")}), json::object()), "Turkish");
  // Lang sets no cultureInfoName here, so the culture comes from the table. It matters for the "i"
  // of "fiyatlar": Turkish upper case is the dotted "İ", where other cultures give "I".
  EXPECT_EQ(framework::core::TextUtility::ToCase("fiyatlar", framework::core::TextCaseFormat::UpperCase,
                                                 service->ActiveLanguage()->CultureInfo()),
            "FİYATLAR");
}

// [SECTION] Observers

class Observer : public ILanguageChangeObserver {
 public:
  // Runs after the language was recorded in seen, so an observer that unregisters itself from here
  // still counts the change it was told about.
  std::function<void()> onChange;
  std::vector<std::string> seen;
  int registered = 0, unregistered = 0;
  void OnRegisteredToLanguageChanges() override { ++registered; }
  void OnUnregisteredFromLanguageChanges() override { ++unregistered; }
  void OnLanguageChanged(const ILanguage& language) override {
    seen.push_back(language.Name());
    if (onChange) onChange();
  }
};

TEST_F(Localization, ObserversMayRegisterAndUnregisterWhileTheyAreTold) {
  Start(Node(json::array({Lang("English"), Lang("German"), Lang("Russian")}), json::object()));
  Observer first, second, late;
  service->RegisterILanguageChangeObserver(&first);
  service->RegisterILanguageChangeObserver(&second);
  // The first one to hear of it unregisters both itself and the other, and registers a newcomer:
  // this would deadlock or walk a changing set if observers were told under the lock.
  const auto drop = [&] {
    service->UnregisterILanguageChangeObserver(&first);
    service->UnregisterILanguageChangeObserver(&second);
    service->RegisterILanguageChangeObserver(&late);
  };
  // Both get the same action because the order of telling is not assumed. Whichever is told first
  // drops the other, so the two seen lists hold one entry between them: 1 + 0 or 0 + 1.
  first.onChange = drop;
  second.onChange = drop;
  ASSERT_TRUE(service->SetActiveLanguage("German"));
  EXPECT_EQ(first.seen.size() + second.seen.size(), 1u) << "the one unregistered first hears nothing";
  // An observer registered during a change is not told of that change; it hears from the next one
  // on.
  EXPECT_TRUE(late.seen.empty());
  ASSERT_TRUE(service->SetActiveLanguage("Russian"));
  EXPECT_THAT(late.seen, ElementsAre("Russian"));
  // Shutting down unregisters the observers that are left and tells them so. It is done inside the
  // test because late is a local variable and must still exist when it is called.
  Core::Deinitialize();
  EXPECT_EQ(late.unregistered, 1);
}

TEST_F(Localization, ObserversMayComeAndGoFromAnotherThreadWhileTheLanguageChanges) {
  Start(Node(json::array({Lang("English"), Lang("German")}), json::object()));
  Observer steady;
  service->RegisterILanguageChangeObserver(&steady);
  std::atomic<bool> stop{false};
  std::thread other([&] {
    Observer passing;
    // Each round ends with the observer unregistered before stop is read again, so the loop never
    // exits with passing still registered.
    while (!stop) {
      service->RegisterILanguageChangeObserver(&passing);
      service->UnregisterILanguageChangeObserver(&passing);
    }
  });
  // English is active at the start, so i = 0 switches to German, i = 1 back to English, and so on.
  // Each call is a real change, which is why steady must count exactly 200.
  for (int i = 0; i < 200; ++i)
    ASSERT_TRUE(service->SetActiveLanguage(i % 2 ? "English" : "German"));
  // Has to come before join, or the other thread would loop forever.
  stop = true;
  other.join();
  EXPECT_EQ(steady.seen.size(), 200u);
}

// [SECTION] Fonts

TEST_F(Localization, FontChecksSkipPlaceholdersTestDoubledBracesAndHonourUnsupportedLanguages) {
  // In the English text {0} is a placeholder and is skipped, while {{ and }} stand for literal
  // braces that the font must be able to draw.
  const json texts = {{"english", {{"coins", "{0} coins {{bonus}}"}}},
                      {"japanese", {{"coins", "{0} コイン"}}},
                      {"korean", {{"coins", "{0} 코인"}}}};
  // Korean is left out of the list on purpose, so that its check has to reach the scan of the
  // texts.
  const json fonts = json::array({{{"fontName", "DejaVu Sans"}, {"unsupportedLanguages", {"Japanese"}}}});
  Start(Node(json::array({Lang("English"), Lang("Japanese"), Lang("Korean")}), texts,
             {{"fontsConfiguration", fonts}}));
  const engine::Font& dejavu = engine::Fonts::Find("DejaVu Sans");
  EXPECT_TRUE(service->FontSupportsLanguage(&dejavu, service->GetLanguage("English")));
  // Listed as unsupported: false without a scan, so without a warning.
  console.Clear();
  EXPECT_FALSE(service->FontSupportsLanguage(&dejavu, service->GetLanguage("Japanese")));
  EXPECT_TRUE(console.Texts(engine::LogType::Warning).empty());
  // Not listed: scanned, and Hangul is missing from DejaVu.
  EXPECT_FALSE(service->FontSupportsLanguage(&dejavu, service->GetLanguage("Korean")));
  // The number is the character's code point in decimal: 코 is U+CF54, which is 53076.
  EXPECT_THAT(console.Texts(engine::LogType::Warning),
              Contains("Unsupported character '코' (53076) in text \"{0} 코인\""));
  EXPECT_TRUE(service->FontSupportsLanguage(&engine::Fonts::Default(), service->GetLanguage("Korean")));
  // The active language is English, which this font can draw, so the same pointer comes back and
  // no replacement is chosen.
  EXPECT_EQ(service->ValidateFontForCurrentLanguage(&dejavu), &dejavu);
}

TEST_F(Localization, ABraceThatClosesNothingIsReportedAndTheScanGoesOn) {
  // Two irregularities in one phrase: the "}" has no opening brace before it, and "{0" is never
  // closed.
  const json texts = {{"english", {{"a", "odd } brace {0"}}}};
  Start(Node(json::array({Lang("English")}), texts));
  // The bad braces lead to a warning but not to a refusal: the result depends on whether the
  // characters can be drawn.
  EXPECT_TRUE(service->FontSupportsLanguage(&engine::Fonts::Find("DejaVu Sans"), service->ActiveLanguage()));
  EXPECT_THAT(console.Texts(engine::LogType::Warning),
              Contains("Incorrect curly brackets sequence in phrase 'odd } brace {0'"));
}

TEST_F(Localization, ALanguageInAScriptNoBuiltInFaceDrawsAddsItsFaceToTheFallbackFont) {
  // Checked before Start, since otherwise the check after it could not show that configuring Thai
  // is what added the face. Being configured is enough: the active language stays English.
  ASSERT_FALSE(engine::Fonts::Default().HasCharacter(U'ก'));
  Start(Node(json::array({Lang("English"), Lang("Thai")}), json::object()));
  EXPECT_TRUE(engine::Fonts::Default().HasCharacter(U'ก'));
  EXPECT_FALSE(engine::Fonts::Default().HasCharacter(U'क')) << "no Hindi configured, no Devanagari face";
}

TEST(FontUtility, TextValidationSkipsTheBidiControlsTheLabelInsertsItself) {
  testing_support::Harness harness;
  // Noto Sans Thai has Thai but no right-to-left mark.
  const engine::Font& thai =
      engine::Fonts::Register("Test Thai", {{"/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf", 0}});
  // If the font had the mark, the next check would pass even without the skipping it is meant to
  // prove.
  ASSERT_FALSE(thai.HasCharacter(0x200F));
  EXPECT_EQ(FontUtility::ValidateText(&thai, "\u200Fกา\n\u200Fนา"), &thai);
  EXPECT_EQ(FontUtility::ValidateText(&thai, "กา นา"), &thai);
  // 語 is not in the Thai font, so validation returns the default font instead of null, and the
  // caller still has something to draw with.
  EXPECT_EQ(FontUtility::ValidateText(&thai, "กา 語"), FontUtility::DefaultFont());
}

// [SECTION] Right-to-left text

TEST(ApplyBiDi, ShapesMirrorsAndOrdersAsTheUnicodeAlgorithmRequires) {
  // سلام shapes to seen (initial), lam-alef (final ligature), meem (isolated); a text that starts
  // right to left carries a right-to-left mark, which ends up at the visual end.
  const std::string salam = "\uFEE1\uFEFC\uFEB3";
  // Here logical is the text in typing order and visual the code points from left to right as
  // displayed, so Arabic runs appear reversed in it.
  struct Case {
    const char* what;
    std::string logical, visual;
  };
  // In "(سلام)" reversing the line puts ")" first, and mirroring turns it back into "(". No mark
  // is expected there or in the placeholder case, as neither text begins with a right-to-left
  // letter. In the two-line case the second line brings its own mark, which must not be doubled.
  const Case cases[] = {
      {"empty", "", ""},
      {"left to right only", "Level 5 (max)", "Level 5 (max)"},
      {"Arabic: shaped and reversed", "سلام", salam + "\u200F"},
      {"Latin inside Arabic keeps its order", "سلام OK", "OK " + salam + "\u200F"},
      {"digits inside Arabic keep their order", "سلام 123", "123 " + salam + "\u200F"},
      {"brackets are mirrored", "(سلام)", "(" + salam + ")"},
      {"a placeholder before Arabic ends up on the right", "{0} سلام", salam + " {0}"},
      {"lines stay in their order", "سلام\nOK", salam + "\u200F\nOK"},
      {"each right-to-left line is reversed on its own", "سلام 1\n\u200Fسلام 2",
       "1 " + salam + "\u200F\n2 " + salam + "\u200F"},
      // Marks stay combining characters right after their letters, for the renderer to place them.
      {"a shadda after its yeh", "قيّم", "\uFEE2\uFEF4\u0651\uFED7\u200F"},
      {"a tanween after its qaf, next to a lam-alef", "لاحقًا", "\uFE8E\uFED8\u064B\uFEA3\uFEFB\u200F"},
      {"the mark of a lam goes on its lam-alef", "لَا", "\uFEFB\u064E\u200F"},
      {"Hebrew points on their letters", "שָׁלוֹם", "\u05DD\u05D5\u05B9\u05DC\u05E9\u05B8\u05C1\u200F"},
  };
  for (const auto& c : cases) {
    // Starts with other content so that the empty case proves the output is replaced, not left
    // alone or appended to.
    std::string out = "stale";
    ApplyBidirectional(c.logical, out);
    EXPECT_EQ(out, c.visual) << c.what;
  }
}

}  // namespace
