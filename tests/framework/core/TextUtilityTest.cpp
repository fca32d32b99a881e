/*
 * Runs tables and single calls against the text, digest and stopwatch helpers, comparing exact
 * results, thrown exception types and captured console lines. Casing rows pass through one ToCase
 * call each, and the direction checks cover both a whole string and a single index. Some checks
 * depend on process-wide state: the default ICU locale, and the exception mode, which decides
 * whether malformed text is logged or thrown. Console captures are created before the calls whose
 * output they examine.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unicode/locid.h>

#include "framework/core/CryptographyUtility.h"
#include "framework/core/Exceptions.h"
#include "framework/core/Performance.h"
#include "framework/core/TextUtility.h"
#include "tests/framework/Capture.h"

namespace {

using framework::core::CryptographyUtility;
using framework::core::TextCaseFormat;
using framework::core::TextUtility;
using framework_tests::ConsoleCapture;
using testing::ElementsAre;
using testing::StartsWith;

// [SECTION] Case formats

struct CaseCase {
  const char* text;
  TextCaseFormat format;
  // An empty culture falls back to the process's default locale.
  const char* culture;
  const char* expected;
};

TEST(TextUtility, CaseFormats) {
  // Sentence case trims the ends of the whole text but keeps the space after a period. "one.
  // .two" splits into "one", a blank piece and "two"; both periods stay, giving "One..Two". The
  // Turkish rows pair i with İ and ı with I, where English pairs i with I.
  const CaseCase cases[] = {
      {"", TextCaseFormat::SentenceCase, "", ""},
      {" \t  ", TextCaseFormat::SentenceCase, "", ""},
      {"hELLO world. how ARE you.", TextCaseFormat::SentenceCase, "en", "Hello world. How are you."},
      {"  hELLO world. how ARE you  ", TextCaseFormat::SentenceCase, "en", "Hello world. How are you"},
      {"one.  .two", TextCaseFormat::SentenceCase, "en", "One..Two"},  // a blank piece adds nothing
      {"élan. ÉTÉ", TextCaseFormat::SentenceCase, "fr", "Élan. Été"},
      {"istanbul", TextCaseFormat::UpperCase, "tr", "İSTANBUL"},
      {"ISTANBUL", TextCaseFormat::LowerCase, "tr-TR", "ıstanbul"},
      {"istanbul", TextCaseFormat::UpperCase, "en", "ISTANBUL"},
      {"hELLO wORLD", TextCaseFormat::TitleCase, "en", "Hello World"},
      {"MiXeD", TextCaseFormat::Raw, "", "MiXeD"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TextUtility::ToCase(c.text, c.format, c.culture), c.expected)
        << c.text << " / " << static_cast<int>(c.format);
  // The second argument replaces the period as sentence end, so "yOU" after the first "!" starts a
  // new sentence.
  EXPECT_EQ(TextUtility::ToSentenceCase("hi! yOU THERE!", U'!'), "Hi! You there!");
  EXPECT_EQ(TextUtility::GetNonWrappedVisualStringFromBdiString("abc", true, TextCaseFormat::UpperCase),
            "ABC");
  // 9 matches no handled format, and the call must throw instead of returning the text unchanged.
  EXPECT_THROW(TextUtility::ToCase("x", static_cast<TextCaseFormat>(9)), std::out_of_range);
}

// Title case follows the text's culture, not the device's: on an English device a Turkish word
// keeps its dotted capital and a Dutch one its "IJ".
TEST(TextUtility, TitleCaseFollowsTheGivenCultureWhateverTheDefaultOne) {
  // ICU calls do nothing when handed a failing status, so it has to start as U_ZERO_ERROR.
  UErrorCode status = U_ZERO_ERROR;
  // Setting the default explicitly makes the empty-culture row independent of the machine. The
  // setting is process-wide and outlasts this test.
  icu::Locale::setDefault(icu::Locale("en_US"), status);
  const CaseCase cases[] = {
      {"istanbul izmir", TextCaseFormat::TitleCase, "tr", "İstanbul İzmir"},
      {"İSTANBUL", TextCaseFormat::TitleCase, "tr-TR", "İstanbul"},
      {"ijsland", TextCaseFormat::TitleCase, "nl", "IJsland"},
      {"istanbul", TextCaseFormat::TitleCase, "en", "Istanbul"},
      {"istanbul", TextCaseFormat::TitleCase, "", "Istanbul"},  // the default culture
  };
  for (const auto& c : cases)
    EXPECT_EQ(TextUtility::ToCase(c.text, c.format, c.culture), c.expected) << c.text << " / " << c.culture;
}

// [SECTION] Right-to-left detection

TEST(TextUtility, RightToLeftCharactersAreFound) {
  EXPECT_FALSE(TextUtility::IsAnyCharacterRightToLeft(""));
  EXPECT_FALSE(TextUtility::IsAnyCharacterRightToLeft("plain latin, 123"));
  EXPECT_TRUE(TextUtility::IsAnyCharacterRightToLeft("abc\u05D0def"));        // one Hebrew letter
  EXPECT_TRUE(TextUtility::IsAnyCharacterRightToLeft("\u0645\u0631\u062D"));  // Arabic
  EXPECT_TRUE(TextUtility::IsAnyCharacterRightToLeft("x\U00010800"));         // a surrogate pair in UTF-16
  // This emoji is also a surrogate pair, so being a pair is not enough: the joined code point must
  // itself be right-to-left.
  EXPECT_FALSE(TextUtility::IsAnyCharacterRightToLeft("\U0001F600"));

  // Empty text answers false even at index 0, whereas an index equal to the length of non-empty
  // text throws, as "ab" with 2 shows below.
  EXPECT_FALSE(TextUtility::IsCharacterRAndAlCat("", 0));
  // The index counts UTF-16 units, not bytes or code points: "a" is 0, the high surrogate 1 and
  // the low surrogate 2.
  EXPECT_TRUE(TextUtility::IsCharacterRAndAlCat("a\U00010800", 1));
  EXPECT_FALSE(TextUtility::IsCharacterRAndAlCat("a\u05D0", 0));
  EXPECT_THROW(TextUtility::IsCharacterRAndAlCat("a\U00010800", 2),
               std::invalid_argument);  // second half of the pair
  EXPECT_THROW(TextUtility::IsCharacterRAndAlCat("ab", 2), std::out_of_range);
}

TEST(TextUtility, MalformedTextIsReportedAndAnswersFalse) {
  ConsoleCapture console;
  // "ab" and a lone high surrogate (U+D800 written straight into the bytes).
  const std::string lone = "ab\xED\xA0\x80";
  EXPECT_FALSE(TextUtility::IsAnyCharacterRightToLeft(lone));
  // The dump and the index are both in UTF-16 units: 61 and 62 are units 0 and 1, and the bytes ED
  // A0 80 become the single unit D800 at index 2.
  EXPECT_THAT(
      console.Texts(engine::LogType::Error),
      ElementsAre("Exception has not been thrown! std::invalid_argument: Exception in Right-To-Left text "
                  "validation.\nOriginal string:\n" +
                  lone +
                  "\nHex string dump:\n61 62 D800\nInner exception:\nFound a high surrogate char without a "
                  "following low surrogate at index: 2."));
  // Dropping the first report lets the count below cover the second call alone.
  console.Clear();
  // The byte FF can never occur in UTF-8, so this text fails as malformed encoding, not as an
  // unpaired surrogate.
  EXPECT_FALSE(TextUtility::IsAnyCharacterRightToLeft("ok\xFF"));
  ASSERT_EQ(console.Lines().size(), 1u);
  EXPECT_THAT(console.Lines()[0].text,
              testing::HasSubstr("Inner exception:\nThe text is not well-formed UTF-8."));

  // From here the same input throws where it was logged before, so the logging checks have to come
  // first.
  framework::core::Exceptions::Initialize(nullptr);  // raising
  EXPECT_THROW(TextUtility::IsAnyCharacterRightToLeft(lone), std::invalid_argument);
}

// [SECTION] Digests and stopwatch

TEST(CryptographyUtility, MD5InLowerCaseHex) {
  EXPECT_EQ(CryptographyUtility::MD5("abc"), "900150983cd24fb0d6963f7d28e17f72");
  // Empty input is hashed like any other and is not an error.
  EXPECT_EQ(CryptographyUtility::MD5(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(CryptographyUtility::MD5("\u00e9"), "66ddcd97cfdeabb2f6fb8a999b4bc76f");  // the UTF-8 bytes
  // The leading zero shows that the length comes from the span: a zero byte does not end the
  // input.
  const std::uint8_t bytes[] = {0, 255, 16};
  EXPECT_EQ(CryptographyUtility::MD5(std::span<const std::uint8_t>(bytes)),
            "481e4551ec039aada760901cf52b1917");
}

TEST(Performance, UnbalancedStartsAndEndsAreIgnoredWithAnInformationLine) {
  using framework::core::Performance;
  ConsoleCapture console;
  // The order matters: this end has no running start, the next start is accepted silently, the
  // second start is refused, and the last end closes the measurement. Four calls therefore leave
  // three lines.
  Performance::EndExecution("load");
  Performance::StartExecution("load");
  Performance::StartExecution("load");
  Performance::EndExecution("load");
  const auto lines = console.Texts(engine::LogType::Log);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "The key load already not being currently measured. ignoring");
  EXPECT_EQ(lines[1], "The key load already is measured. ignoring");
  // The measured time varies from run to run, so only the text around it is compared.
  EXPECT_THAT(lines[2], StartsWith("Execution of load ended. Measured time: "));
  EXPECT_THAT(lines[2], testing::EndsWith(" 60FPS frames"));
  EXPECT_TRUE(Performance::RegisteredExecutions().empty());
}

}  // namespace
