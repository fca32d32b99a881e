// The label's layout: fitting, the wrap search, CJK punctuation, right-to-left lines, the traps of
// degenerate boxes and broken translations, and waiting for the localization service.
#include <gmock/gmock.h>

#include <cmath>

#include "engine/GameObject.h"
#include "engine/Utf8.h"
#include "framework/localization/FontUtility.h"
#include "framework/localization/Label.h"
#include "framework/localization/LocalizedLabelController.h"
#include "framework/localization/LocalizedText.h"
#include "tests/framework/Capture.h"
#include "tests/framework/localization/LocalizationFixture.h"

namespace {

using namespace localization_test;
using framework::localization::ILocalizedLabel;
using framework::localization::LocalizedLabelController;
using WrapMode = LocalizedLabelController::WrapMode;

// The widget side as a label has it, with a box the test sets.
class FakeLabel : public ILocalizedLabel {
 public:
  // The box is large by default, so a short text fits at full size until a test narrows it.
  float width = 1000, height = 1000;
  // The size asked for. It stays the same while the layout works; scale and shownSize below
  // receive what the controller decided.
  int fontSize = 40;
  float scale = 1;
  int shownSize = 40;
  const engine::Font* font = &engine::Fonts::Find("DejaVu Sans");
  std::string shown;

  float MaximumWidth() const override { return width; }
  float MaximumHeight() const override { return height; }
  float LineSpacing() const override { return 1; }
  int FontSize() const override { return fontSize; }
  bool Resize() const override { return true; }
  bool IsActive() const override { return true; }
  bool SupportRichText() const override { return false; }
  const engine::GameObject* Context() const override { return nullptr; }
  // With this and the line spacing at 1, the measured sizes are those of the font itself and tests
  // can compare them directly.
  float FontPixelScale() const override { return 1; }
  const engine::Font* Font() const override { return font; }
  void SetFont(const engine::Font* f) override { font = f; }
  // Rounds down but not below 1: 40 at a scale of 0.5 gives 20, while 40 at 0.01 would give 0 and
  // is kept at 1.
  void ApplyScale(float s) override {
    scale = s;
    shownSize = std::max(1, static_cast<int>(std::floor(static_cast<float>(fontSize) * s)));
  }
  void SetDisplayedText(std::string_view text) override { shown = text; }
  void Updated() override {}
};

class LabelLayout : public ::testing::Test {
 protected:
  // The controller is given the address of label, so label is declared before it and outlives it
  // when the members are destroyed in reverse order.
  LabelLayout() { controller.Initialize(&label); }
  // Sets the text with no parameters, which is a null array with a count of zero.
  void Show(std::string_view text) { controller.SetNonLocalizedText(text, nullptr, 0); }
  // The unscaled width of the text on one line, as the label measures it.
  float Width(std::string_view text) {
    // A separate label and controller do the measuring, so the layout under test is not disturbed.
    // The probe has the default font and size, and its widths can be compared just with labels
    // that use the same.
    FakeLabel wide;
    LocalizedLabelController probe;
    probe.Initialize(&wide);
    probe.SetNonLocalizedText(text, nullptr, 0);
    return probe.PreferredWidth();
  }
  // The height of everything laid out at full size. It is the height of one line while the text
  // has one line, and of all its lines once it has been wrapped.
  float LineHeight() const { return controller.PreferredHeight(); }

  testing_support::Harness harness;
  FakeLabel label;
  LocalizedLabelController controller;
};

TEST_F(LabelLayout, ATextThatFitsKeepsItsSize) {
  Show("Pumps");
  EXPECT_EQ(label.shown, "Pumps");
  EXPECT_EQ(label.scale, 1.0f);
  EXPECT_EQ(label.shownSize, 40);
  EXPECT_GT(controller.PreferredWidth(), 0);
}

TEST_F(LabelLayout, ShrinksWithoutWrappingAndWrapsWhereAllowedAtALargerScale) {
  const std::string text = "Watch the whole video to get your reward";
  const float width = Width(text);
  // Half the width that the text needs on one line, so without wrapping the scale has to be
  // exactly 0.5 and the size 20.
  label.width = width / 2;
  label.height = 1000;

  Show(text);
  EXPECT_FLOAT_EQ(label.scale, 0.5f);
  EXPECT_EQ(label.shownSize, 20);
  EXPECT_EQ(label.shown, text);

  // Changing the mode does not lay the text out by itself. The label has to be marked dirty and
  // updated before the new result can be read.
  controller.wrapMode = WrapMode::Allowed;
  controller.MarkDirty();
  controller.UpdateIfDirty();
  EXPECT_EQ(label.scale, 1.0f) << "the box is tall enough for the wrapped lines at full size";
  const auto lines = controller.LogicalLines();
  EXPECT_GE(lines.size(), 2u);
  for (const auto& line : lines)
    EXPECT_LE(Width(line), label.width) << line;
  // Breaks stand between lines and not after the last one, so there is one fewer than there are
  // lines.
  EXPECT_EQ(std::count(label.shown.begin(), label.shown.end(), '\n'), static_cast<long>(lines.size() - 1));

  // Room for two lines of half the height: wrapping still beats shrinking to a half.
  label.height = LineHeight() * 2.0f / static_cast<float>(lines.size()) * 0.75f;
  // With two lines the new box has 0.75 of the height they need. At a scale of 0.75 the box holds
  // two thirds of the sentence in a line, so two lines still fit, where a single line would need a
  // scale of 0.5.
  controller.MarkDirty();
  controller.UpdateIfDirty();
  EXPECT_GT(label.scale, 0.5f);
  EXPECT_LT(label.scale, 1.0f);
  EXPECT_NE(label.shown.find('\n'), std::string::npos);
}

TEST_F(LabelLayout, OneAllowedLineStopsTheSearchAtTheFirstWrap) {
  const std::string text = "Watch the whole video to get your reward";
  label.width = Width(text) / 2;
  controller.wrapMode = WrapMode::Allowed;
  // Wrapping is allowed in principle, but a limit of one line leaves nothing to wrap into. The
  // result is the same as without wrapping: a scale of 0.5 and a text with no breaks.
  controller.maxWrapLines = 1;
  Show(text);
  EXPECT_FLOAT_EQ(label.scale, 0.5f);
  EXPECT_EQ(label.shown, text);
}

TEST_F(LabelLayout, IdeographicPunctuationEndsAWordAndTakesNoSpaceAfterIt) {
  label.font = &engine::Fonts::Default();
  const std::string text = "現在、動画がありません。しばらくしてから、もう一度お試しください。";
  Show(text);
  EXPECT_EQ(label.shown, text) << "nothing is inserted after 、 or 。";
  // Measured as drawn: the sum of the glyphs, no space after each piece.
  int sum = 0;
  // Next moves i past one whole character, so the loop has no step of its own. The size 40 is the
  // label's font size; a space added after a piece would make the label's width larger than this
  // sum.
  for (std::size_t i = 0; i < text.size();)
    sum += label.font->Advance(engine::utf8::Next(text, i), 40);
  EXPECT_FLOAT_EQ(controller.PreferredWidth(), static_cast<float>(sum));

  // Wrapped, the sentences break after their punctuation, which stays with the word before it.
  label.width = static_cast<float>(sum) * 0.55f;
  // At 0.55 of its width the text cannot stay on one line at full size. It has no spaces, so the
  // punctuation marks are the places where it can be broken.
  controller.wrapMode = WrapMode::Allowed;
  controller.MarkDirty();
  controller.UpdateIfDirty();
  const auto lines = controller.LogicalLines();
  ASSERT_GE(lines.size(), 2u);
  // The last line is left out because no break follows it; just the ends made by wrapping are
  // checked.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::string& line = lines[i];
    EXPECT_TRUE(line.ends_with("、") || line.ends_with("。")) << line;
  }
}

TEST_F(LabelLayout, BoxesOfNoSizeShrinkToTheSmallestScaleNeverToZeroOrNaN) {
  // An empty box, one of negative width and one of negative height. Dividing the box by the text
  // would give a scale of zero or less for each of them.
  for (const auto& [w, h] : {std::pair{0.0f, 0.0f}, std::pair{-50.0f, 40.0f}, std::pair{200.0f, -1.0f}}) {
    label.width = w;
    label.height = h;
    // The text is the same on every pass and just the box differs, so the controller is told that
    // its last layout no longer holds.
    controller.MarkDirty();
    Show("Advertising");
    EXPECT_TRUE(std::isfinite(label.scale));
    EXPECT_GT(label.scale, 0.0f) << w << "x" << h;
    EXPECT_LE(label.scale, 1.0f);
    EXPECT_GE(label.shownSize, 1);
  }
  // An empty text in an empty box is no division by zero either.
  Show("");
  // The box is still the last one, 200 by -1. With no text there is nothing to shrink, so the
  // scale stays at 1.
  EXPECT_EQ(label.scale, 1.0f);
  EXPECT_EQ(label.shown, "");
}

TEST_F(LabelLayout, ArabicLinesAreInDisplayOrderWithAMarkAfterEachBreakAndKeepTheirOrder) {
  // Two words that cannot share a line: the label wraps them and shows them right to left, first
  // line first.
  const std::string first = "سلام", second = "عليكم";
  // Wide enough for one word but not for both, while the height leaves room for two lines, so the
  // label wraps and keeps its full size.
  label.width = Width(first + " " + second) * 0.6f;
  controller.wrapMode = WrapMode::Allowed;
  Show(first + " " + second);
  // The logical lines are in reading order, without the reordering and the mark that the shown
  // text has.
  EXPECT_THAT(controller.LogicalLines(), testing::ElementsAre(first, second));
  std::string one, both;
  framework::localization::ApplyBidirectional(first, one);
  // The expected text has a right-to-left mark after the break, so the second line takes its
  // direction from the mark and not from its first letter.
  framework::localization::ApplyBidirectional(first + "\n\u200F" + second, both);
  EXPECT_EQ(label.shown, both);
  EXPECT_TRUE(label.shown.starts_with(one + "\n")) << "the first line stays first";
  EXPECT_EQ(label.scale, 1.0f);
}

TEST_F(LabelLayout, AnEmptyRightToLeftParagraphHasNoFirstWordToRead) {
  LocalizedLabelController::Paragraph empty;
  std::string out = "x";
  // The output holds a letter beforehand, so it must be cleared even when the paragraph has no
  // words to write.
  controller.BuildText("", empty, out);
  EXPECT_EQ(out, "");
  // The mark makes the text right-to-left but is no word, so the same empty case is reached
  // through the ordinary way of setting a text.
  Show("\u200F");
  EXPECT_EQ(label.scale, 1.0f);
}

TEST_F(LabelLayout, ParametersFillPlaceholdersAndBadOnesShowTheTextUnformatted) {
  const std::string_view five[] = {"5"};
  controller.SetNonLocalizedText("Level {0}", five, 1);
  EXPECT_EQ(label.shown, "Level 5");
  // A parameter that the text does not use is no error.
  controller.SetNonLocalizedText("Level", five, 1);
  EXPECT_EQ(label.shown, "Level");
  // One parameter has the index 0 alone, so {1} cannot be filled and the text is shown as it was
  // given.
  controller.SetNonLocalizedText("Level {1}", five, 1);
  EXPECT_EQ(label.shown, "Level {1}");
  ASSERT_TRUE(controller.SetParameterValue(3, "v"));
  // Setting index 3 in a list of one fills the gap with empty strings. A negative index is refused
  // and reports false.
  EXPECT_THAT(controller.parameters, testing::ElementsAre("5", "", "", "v"));
  EXPECT_FALSE(controller.SetParameterValue(-1, "x"));
}

// One rule for braces: "{{" and "}}" are one literal brace whether or not the label has parameters.
TEST_F(LabelLayout, DoubledBracesAreOneBraceWithOrWithoutParameters) {
  const std::string_view five[] = {"5"};
  struct Case {
    const char* text;
    bool withParameter;
    const char* shown;
  };
  // "{0}}}" is the item followed by a doubled brace, so it gives "5}". The last case cannot be
  // formatted because of {1}, yet its doubled braces still become single ones.
  for (const Case& c : {Case{"{{coins}}", false, "{coins}"}, Case{"{{coins}} {0}", true, "{coins} 5"},
                        Case{"{0}}}", true, "5}"}, Case{"Level {0}", false, "Level {0}"},
                        Case{"{{bad}} {1}", true, "{bad} {1}"}}) {
    // Removes the value of the previous pass, so a case without a parameter really starts with
    // none.
    controller.parameters.clear();
    controller.SetNonLocalizedText(c.text, c.withParameter ? five : nullptr, c.withParameter ? 1 : 0);
    EXPECT_EQ(label.shown, c.shown) << c.text;
  }
}

// NUL and bytes that are not UTF-8 (an unpaired surrogate written as bytes among them) are bad
// input: each is replaced with U+FFFD, the label says so once, and the rest is shown and shaped.
TEST_F(LabelLayout, ANulOrAnUnpairedSurrogateIsReplacedLoggedOnceAndTheRestShaped) {
  framework_tests::ConsoleCapture console;
  // The length is given because the literal would otherwise end at the NUL: four letters, the NUL,
  // a space and the 5 make 7 bytes.
  Show(std::string("Fuel\0 5", 7));
  EXPECT_EQ(label.shown, "Fuel\uFFFD 5") << "not cut short at the NUL";
  Show("سلام\xED\xA0\x80");
  // The joined forms of the word in display order, from the left: the last letter, the ligature of
  // the two middle ones, then the first letter. The bad bytes behind the word must not keep it
  // from being shaped.
  EXPECT_NE(label.shown.find("\uFEE1\uFEFC\uFEB3"), std::string::npos) << "the Arabic is still shaped";
  EXPECT_NE(label.shown.find("\uFFFD"), std::string::npos);
  Show("tab\tstays, bell\a goes");
  // A tab is accepted as it is, while another control character, the bell, is replaced like the
  // NUL.
  EXPECT_EQ(label.shown, "tab\tstays, bell\uFFFD goes");
  Show(std::string("\0", 1));
  int warnings = 0;
  for (const std::string& line : console.Texts())
    warnings += line.find("not UTF-8") != std::string::npos;
  // Four texts with bad input were shown by the same label, but it has warned once.
  EXPECT_EQ(warnings, 1);
}

// [SECTION] With the service

class ServedLabel : public Localization {
 protected:
  // Unlike in LabelLayout, no constructor connects these two. A test calls Initialize itself,
  // because several of them depend on how far the service's start-up has come at that moment.
  FakeLabel label;
  LocalizedLabelController controller;
};

TEST_F(ServedLabel, ABrokenTranslationShowsUnformattedInsteadOfThrowing) {
  Start(
      Node(json::array({Lang("English")}), {{"english", {{"level", "Level {0} of {1}"}, {"odd", "Odd {"}}}}));
  controller.Initialize(&label);
  // The text asks for two parameters and gets one. Nothing is filled in then, not even {0}, for
  // which there is a value.
  const std::string_view one[] = {"3"};
  controller.SetText("level", one, 1);
  EXPECT_EQ(label.shown, "Level {0} of {1}");
  controller.SetText("odd", one, 1);
  EXPECT_EQ(label.shown, "Odd {");
  // The message carries the number of parameters given and the key, so the broken translation can
  // be found from the log.
  EXPECT_THAT(console.Texts(engine::LogType::Error),
              testing::Contains(testing::HasSubstr(
                  "Incorrect parameters count (1) in label using translated string key \"odd\"")));
}

TEST_F(ServedLabel, FollowsTheLanguageAndFallsBackToTheDefaultFontForScriptsItsFontLacks) {
  // The configuration declares which languages the font lacks. Japanese is listed and therefore
  // gets the replacement, while Turkish keeps the label's own font.
  const json fonts = json::array({{{"fontName", "DejaVu Sans"}, {"unsupportedLanguages", {"Japanese"}}}});
  Start(Node(json::array({Lang("English"), Lang("Japanese"), Lang("Turkish")}),
             {{"english", {{"prices", "Prices"}}},
              {"japanese", {{"prices", "価格"}}},
              {"turkish", {{"prices", "fiyatlar"}}}},
             {{"fontsConfiguration", fonts}}));
  controller.Initialize(&label);
  EXPECT_TRUE(controller.RegisteredInLocalizationService());
  controller.caseFormat = framework::core::TextCaseFormat::UpperCase;
  controller.SetText("prices", nullptr, 0);
  EXPECT_EQ(label.shown, "PRICES");
  ASSERT_TRUE(service->SetActiveLanguage("Japanese"));
  // No step is taken after the switch: the label has been updated by the time SetActiveLanguage
  // returns.
  EXPECT_EQ(label.shown, "価格");
  EXPECT_EQ(label.font, &engine::Fonts::Default());
  EXPECT_TRUE(controller.UsingReplacementFont());
  ASSERT_TRUE(service->SetActiveLanguage("Turkish"));
  // Upper case follows the language, so the Turkish "i" becomes "İ" with its dot and not "I".
  EXPECT_EQ(label.shown, "FİYATLAR");
  // The label's own font comes back, so the controller has to remember it while the replacement is
  // in use.
  EXPECT_EQ(label.font->Name(), "DejaVu Sans");
  EXPECT_FALSE(controller.UsingReplacementFont());
}

TEST_F(ServedLabel, TranslationsAreFormattedInTheActiveLanguagesCulture) {
  Start(Node(json::array({Lang("English"), Lang("German")}),
             {{"english", {{"distance", "{0:N1} km, part {1:D2}"}, {"price", "{0:C}"}}},
              {"german", {{"distance", "{0:N1} km, Teil {1:D2}"}, {"price", "{0:C}"}}}}));
  controller.Initialize(&label);
  const std::string_view values[] = {"1234.56", "7"};
  controller.SetText("distance", values, 2);
  // 1234.56 with N1 is rounded to one decimal and grouped, and 7 with D2 gets a leading zero.
  // After the switch to German the same values are formatted again with the separators exchanged.
  EXPECT_EQ(label.shown, "1,234.6 km, part 07");
  ASSERT_TRUE(service->SetActiveLanguage("German"));
  EXPECT_EQ(label.shown, "1.234,6 km, Teil 07");
  // The count of 1 passes the first value alone. "1234,56" has 7 characters, so the width of 8
  // adds one space.
  controller.SetNonLocalizedText("[{0,8:F2}]", values, 1);
  EXPECT_EQ(label.shown, "[ 1234,56]") << "raw text in the active language's culture";
  controller.SetText("price", values, 1);
  EXPECT_EQ(label.shown, "{0:C}") << "an unknown format shows the translation unformatted";
  EXPECT_THAT(console.Texts(engine::LogType::Error),
              testing::Contains(testing::HasSubstr("\"C\" is not a standard numeric format")));
}

// A bold title in a script its font lacks stays bold, and CJK comes in the forms of the language
// shown: one character has a Japanese, a Korean and a Chinese face.
TEST_F(ServedLabel, ABoldLabelStaysBoldInCjkInTheFormsOfItsLanguage) {
  const json fonts = json::array({{{"fontName", "DejaVu Sans Bold"},
                                   {"unsupportedLanguages", {"Japanese", "Korean", "ChineseSimplified"}}}});
  json japanese = Lang("Japanese"), korean = Lang("Korean"), chinese = Lang("ChineseSimplified");
  // The three languages share one character in their translations, so just the language can make
  // the difference between the faces checked below.
  japanese["cultureInfoName"] = "ja-JP";
  korean["cultureInfoName"] = "ko-KR";
  chinese["cultureInfoName"] = "zh-CN";
  Start(Node(json::array({Lang("English"), japanese, korean, chinese}),
             {{"english", {{"title", "Level"}}},
              {"japanese", {{"title", "直"}}},
              {"korean", {{"title", "直"}}},
              {"chinesesimplified", {{"title", "直"}}}},
             {{"fontsConfiguration", fonts}}));
  // Set before Initialize, so the controller meets the bold font as the label's own and has to
  // find a bold replacement for it.
  label.font = &engine::Fonts::Find("DejaVu Sans Bold");
  controller.Initialize(&label);
  controller.SetText("title", nullptr, 0);
  struct Case {
    const char* language;
    int face;  // in the Noto CJK collection
  };
  for (const Case& c : {Case{"Japanese", 0}, Case{"Korean", 1}, Case{"ChineseSimplified", 2}}) {
    ASSERT_TRUE(service->SetActiveLanguage(c.language));
    ASSERT_NE(label.font, nullptr);
    EXPECT_EQ(label.font->Name(), "Default Bold") << c.language;
    // This is a position in the font's list of faces, negative when none of them has the
    // character. It is a different number from used.index below, which counts the faces inside the
    // collection file.
    const int face = label.font->FaceFor(U'直');
    ASSERT_GE(face, 0);
    const engine::FontFace& used = label.font->Faces()[static_cast<std::size_t>(face)];
    EXPECT_EQ(used.path.filename(), "NotoSansCJK-Bold.ttc") << c.language;
    EXPECT_EQ(used.index, c.face) << c.language;
  }
}

// A service whose start-up never ends (a consent dialog nobody answers), after the localization service.
class IWaiting {
 public:
  static constexpr std::string_view TypeName = "test.IWaiting";
  virtual ~IWaiting() = default;
};
// Naming the localization service as one to start after lets that service become ready while this
// one keeps the core initializing.
class Waiting : public framework::core::AsyncCoreService, public IWaiting {
 public:
  static constexpr std::string_view TypeName = "test.Waiting";
  using InitializeAfterServices = framework::core::InitializeAfterServices<ILocalizationService>;
  // Not fulfilled until the test does so at its end; the start-up below is suspended on it for as
  // long.
  engine::Promise<> never;

 protected:
  engine::Task<> InitializeAsync() override { co_await never.GetTask(); }
};

TEST_F(ServedLabel, LabelsShowOnceTheLocalizationServiceIsUpWhileOtherServicesAreStillStarting) {
  engine::Application::SetResourcesPath(harness.DataDir());
  engine::Application::SetSystemLanguage("German");
  // The configuration is loaded and the services are registered before Initialize, which starts
  // them. This is done by hand here because the test adds a service of its own.
  ASSERT_TRUE(Core::Config().LoadFromText(json{
      {"localization", Node(json::array({Lang("English"), Lang("German")}), {{"german", {{"ok", "Gut"}}}})}}
                                              .dump()));
  Core::Types().Register<LocalizationService, ILocalizationService>();
  Core::Types().Register<Waiting, IWaiting>();
  Core::Initialize();
  // Makes sure that the situation is the intended one: the start-up as a whole is still going on
  // when the label asks for its text.
  ASSERT_TRUE(Core::IsInitializing());
  controller.Initialize(&label);
  controller.SetText("ok", nullptr, 0);
  EXPECT_EQ(label.shown, "Gut");
  EXPECT_FALSE(controller.IsDirty());
  // Let the waiting start-up end, so nothing is left hanging at exit.
  dynamic_cast<Waiting*>(Core::GetService<IWaiting>())->never.SetValue();
  // Gives the resumed start-up a turn to finish before the core is taken down.
  harness.Step();
  Core::Deinitialize();
}

// Starts first and holds back the services after it until the test lets it finish.
class IGate {
 public:
  static constexpr std::string_view TypeName = "test.IGate";
  virtual ~IGate() = default;
};
// Shows up as a running start-up until open is fulfilled, so the test decides when the services
// behind it may begin.
class Gate : public framework::core::AsyncCoreService, public IGate {
 public:
  static constexpr std::string_view TypeName = "test.Gate";
  engine::Promise<> open;

 protected:
  engine::Task<> InitializeAsync() override { co_await open.GetTask(); }
};

TEST_F(ServedLabel, ALabelThatAskedBeforeTheServiceWasReadyUpdatesWhenItIs) {
  engine::Application::SetResourcesPath(harness.DataDir());
  engine::Application::SetSystemLanguage("German");
  ASSERT_TRUE(Core::Config().LoadFromText(
      json{{"localization", Node(json::array({Lang("German")}), {{"german", {{"ok", "Gut"}}}})}}.dump()));
  // Registered ahead of the localization service, so that one has not become ready while the gate
  // is closed.
  Core::Types().Register<Gate, IGate>();
  Core::Types().Register<LocalizationService, ILocalizationService>();
  Core::Initialize();
  // The service object can already be fetched during the start-up, but it has no language yet. Its
  // existence alone does not mean that it can translate; IsReady tells that.
  auto* l10n = Core::GetService<ILocalizationService>();
  ASSERT_NE(l10n, nullptr);
  ASSERT_FALSE(l10n->IsReady());
  controller.Initialize(&label);
  controller.SetText("ok", nullptr, 0);
  EXPECT_TRUE(controller.IsDirty()) << "no text yet: the language is not chosen";
  EXPECT_EQ(label.shown, "");
  // The interface does not offer the promise, so the service is cast to the test's own class to
  // open the gate.
  dynamic_cast<Gate*>(Core::GetService<IGate>())->open.SetValue();
  harness.Step();
  EXPECT_TRUE(l10n->IsReady());
  // Nobody set the text again: the label stayed dirty and took its translation when the service
  // reported that it was ready.
  EXPECT_EQ(label.shown, "Gut");
  EXPECT_FALSE(controller.IsDirty());
}

// [SECTION] Text setters

TEST_F(ServedLabel, ATextSetterHandsItsTextOnAndFollowsTheLanguage) {
  Start(Node(json::array({Lang("English"), Lang("German")}),
             {{"english", {{"ok", "OK"}, {"level", "Level {0}"}}},
              {"german", {{"ok", "Gut"}, {"level", "Stufe {0}"}}}}));
  auto* legacy =
      engine::GameObject::Create("Legacy")->AddComponent<framework::localization::LocalizedTextSetter>();
  // The older way of naming a text is a plain key in a field. The second setter uses the text
  // object with a key and parameters, and both have to end up with the same behaviour.
  legacy->localizedStringKey = "ok";
  auto* modern =
      engine::GameObject::Create("Modern")->AddComponent<framework::localization::LocalizedTextSetter>();
  modern->localizedText.SetKey("level", {"4"});
  std::vector<std::string> seen;
  // Subscribed before the first step, so the first texts the setters hand out are seen as well.
  legacy->textChanged.Add([&](const std::string& t) { seen.push_back(t); });
  modern->textChanged.Add([&](const std::string& t) { seen.push_back(t); });
  harness.Step();
  // The order in which the two components are updated is not part of what is tested.
  EXPECT_THAT(seen, testing::UnorderedElementsAre("OK", "Level 4"));
  EXPECT_TRUE(legacy->localizedStringKey.empty()) << "the legacy key moved into the text";
  EXPECT_TRUE(legacy->RegisteredInLocalizationService());
  // Emptied so that the check below sees just the texts that the change of language brings.
  seen.clear();
  ASSERT_TRUE(service->SetActiveLanguage("German"));
  EXPECT_THAT(seen, testing::UnorderedElementsAre("Gut", "Stufe 4"));
}

// [SECTION] The component

TEST_F(ServedLabel, TheComponentFitsItsRectangleAndTellsWhatItDecided) {
  Start(Node(json::array({Lang("English")}), {{"english", {{"advertising", "Advertising"}}}}));
  auto* go = engine::GameObject::Create("Title");
  go->AddComponent<engine::RectTransform>()->sizeDelta = {120, 60};
  auto* text = go->AddComponent<engine::Text>();
  text->fontSize = 42;
  text->font = "bold";
  // Added after the rectangle and the text widget, with the size and font already set on it, so
  // the label finds both when it starts to work.
  auto* l = go->AddComponent<framework::localization::Label>();
  l->SetText("advertising");
  EXPECT_EQ(text->text, "Advertising");
  // The widget keeps a font name, and "bold" is resolved to the real font when it is looked up.
  EXPECT_EQ(engine::Fonts::Find(text->font).Name(), "DejaVu Sans Bold");
  EXPECT_LT(text->fontSize, 42.0f);
  EXPECT_FALSE(text->wrap) << "the renderer must not wrap a label's lines again";
  const auto layout = l->Describe();
  EXPECT_EQ(layout.key, "advertising");
  EXPECT_EQ(layout.language, "English");
  EXPECT_FALSE(layout.overflows);
  // Half a unit more than the box is allowed for rounding.
  EXPECT_LE(layout.textWidth, 120.5f);
  // A wider rectangle lets it grow back.
  go->GetComponent<engine::RectTransform>()->sizeDelta = {600, 60};
  // A changed rectangle is taken up in the next step, whereas SetText above was effective at once.
  harness.Step();
  // The full size returns, so the label has to remember the 42 it began with and must not fit from
  // the size it had shrunk to.
  EXPECT_EQ(text->fontSize, 42.0f);
}

}  // namespace

// [SECTION] The component's accessors

class LabelComponent : public ServedLabel {
 protected:
  // Builds a label with its widget and rectangle and keeps the widget in text, where the tests
  // read what is really displayed. A second call would point text at the newer widget.
  framework::localization::Label* Make(glm::vec2 box = {600, 80}) {
    auto* go = engine::GameObject::Create("Counter");
    go->AddComponent<engine::RectTransform>()->sizeDelta = box;
    text = go->AddComponent<engine::Text>();
    text->fontSize = 40;
    return go->AddComponent<framework::localization::Label>();
  }
  engine::Text* text = nullptr;
};

TEST_F(LabelComponent, HoldsTextsWholeNumbersAndDecimalsInTheInvariantForm) {
  Start(Node(json::array({Lang("English"), Lang("German")}),
             {{"english", {{"level", "Level {0}"}, {"n", "12"}}}}));
  ASSERT_TRUE(service->SetActiveLanguage("German"));  // a culture with a decimal comma changes nothing
  auto* label = Make();
  label->SetContentInt(-42);
  EXPECT_EQ(text->text, "-42");
  EXPECT_EQ(label->ContentInt(), -42);
  label->SetContentFloat(0.1f);
  // The shortest text that reads back as the same float, not the longer decimal value that the
  // float stands for.
  EXPECT_EQ(text->text, "0.1");
  EXPECT_FLOAT_EQ(label->ContentFloat(), 0.1f);
  EXPECT_EQ(label->ContentInt(), 0) << "a decimal is no whole number";
  struct Case {
    const char* raw;
    int whole;
    float decimal;
  };
  // Spaces around a number are accepted. "1e3" is a decimal but no whole number, and a decimal
  // comma is no number at all. 99999999999 does not fit into an int and gives 0 rather than the
  // largest int, while the float can hold it.
  for (const Case& c :
       {Case{" 17 ", 17, 17.0f}, Case{"1e3", 0, 1000.0f}, Case{"3,5", 0, 0.0f}, Case{"nan", 0, 0.0f},
        Case{"99999999999", 0, 99999999999.0f}, Case{"", 0, 0.0f}, Case{"x1", 0, 0.0f}}) {
    label->SetContentText(c.raw);
    EXPECT_EQ(label->ContentText(), c.raw);
    EXPECT_EQ(label->ContentInt(), c.whole) << c.raw;
    EXPECT_FLOAT_EQ(label->ContentFloat(), c.decimal) << c.raw;
  }
  // The German table was given no translations, so the keys used below need English.
  ASSERT_TRUE(service->SetActiveLanguage("English"));
  label->SetText("level", "7");
  EXPECT_EQ(label->ContentText(), "Level 7") << "a translation holds its text with the parameters";
  EXPECT_EQ(label->ContentInt(), 0);
  label->SetText("n");
  // The number is read from the translated text "12" and not from the key "n".
  EXPECT_EQ(label->ContentInt(), 12);
}

TEST_F(LabelComponent, TheKeyTheModeAndTheParametersEachLayTheLabelOutAgain) {
  Start(Node(json::array({Lang("English")}),
             {{"english", {{"level", "Level {0}"}, {"world", "World {0} of {1}"}}}}));
  auto* label = Make();
  label->SetTextDirectly("raw {0}", "a");
  EXPECT_EQ(text->text, "raw a");
  // Sets the key while the raw text is the one in use. The two are kept side by side, and the mode
  // decides which of them is shown.
  label->SetLocaleKey("level");
  EXPECT_EQ(label->LocalizedStringKey(), "level");
  EXPECT_EQ(text->text, "raw a") << "the raw text is still the one shown";
  label->SetUseNonLocalizedTextInput(false);
  // The parameter "a" was given with the raw text and now fills the translation: both texts share
  // one list of parameters.
  EXPECT_EQ(text->text, "Level a");
  label->SetParameters("3");
  EXPECT_EQ(text->text, "Level 3");
  label->SetLocalizedStringKey("world");
  label->SetParameters(std::vector<std::string>{"2", "5"});
  EXPECT_EQ(text->text, "World 2 of 5");
  // Replaces the first of the two values, so the list goes from 2, 5 to 4, 5.
  label->SetParameters("4");
  EXPECT_EQ(text->text, "World 4 of 5") << "later parameters keep their values";
  label->SetUseNonLocalizedTextInput(true);
  // The raw text kept its placeholder, so it is filled with the current first parameter and not
  // with the "a" it was set with.
  EXPECT_EQ(text->text, "raw 4");
  EXPECT_EQ(label->LocaleKey(), "world");
}

TEST_F(LabelComponent, PreferredSizesAreTheLaidOutTextsWhileFittingElseTheWidgetsOwn) {
  Start(Node(json::array({Lang("English")}), {{"english", {{"advertising", "Advertising"}}}}));
  auto* label = Make({120, 60});
  label->SetText("advertising");
  ASSERT_LT(text->fontSize, 40.0f) << "shrunk to fit its box";
  const engine::Font& font = engine::Fonts::Find(text->font);
  // A function and not a fixed value, because the widget's font size changes when fitting is
  // turned off. It takes one character per byte, which suits the plain ASCII text used here.
  const auto widgetWidth = [&] {
    int width = 0;
    for (char c : text->text)
      width += font.Advance(static_cast<char32_t>(c), static_cast<int>(text->fontSize));
    return static_cast<float>(width);
  };
  // The height of a line for a font size of 1, so multiplying it by a size gives the line height
  // at that size.
  const float lineHeight = font.LineHeight() / static_cast<float>(font.BaseSize());
  // Fitting: the text at its unscaled size, wider than the widget's shrunk text and than the box.
  EXPECT_FLOAT_EQ(label->PreferredWidth(), label->Controller().PreferredWidth());
  EXPECT_GT(label->PreferredWidth(), widgetWidth());
  EXPECT_GT(label->PreferredWidth(), 120.0f);
  EXPECT_GE(label->PreferredHeight(), lineHeight * text->fontSize);
  // Not fitting: the widget's own text at its own size.
  label->SetFitToTransform(false);
  // Has the label work out its sizes again, now that fitting no longer applies.
  label->CalculateLayoutInputHorizontal();
  EXPECT_FLOAT_EQ(label->PreferredWidth(), widgetWidth());
  EXPECT_FLOAT_EQ(label->PreferredHeight(), lineHeight * text->fontSize);
  // Set on the widget directly, past the label. The preferred height still follows it, so without
  // fitting it is read from the widget's present text: two lines, twice the height.
  text->SetText("two\nlines");
  EXPECT_FLOAT_EQ(label->PreferredHeight(), 2 * lineHeight * text->fontSize);
}
