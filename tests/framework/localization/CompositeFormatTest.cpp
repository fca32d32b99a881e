// The composite format of translations: format items with alignment and the standard numeric
// formats in a language's culture, literal braces, and everything malformed refused.
#include <gmock/gmock.h>

#include "framework/localization/CompositeFormat.h"

namespace {

using framework::localization::FormatComposite;
using framework::localization::FormatError;

// The output starts with old text, so a result that is appended instead of replacing it fails the
// comparison. A FormatError passes through to the caller.
std::string Format(std::string_view pattern, const std::vector<std::string>& values,
                   std::string_view culture = {}) {
  std::string out = "left over";
  FormatComposite(pattern, values, out, culture);
  return out;
}

// One row of either table. Here expected is the whole output; in the table of refused patterns it
// is a part of the error message.
struct Formatted {
  const char* pattern;
  std::vector<std::string> values;
  const char* culture;
  const char* expected;
};

TEST(CompositeFormat, ItemsAlignmentsAndNumbersInTheCulture) {
  // The value is formatted first and then padded: 7 with D3 gives "007", and a width of 6 puts
  // three spaces before it. A width smaller than the text cuts nothing off. The width counts
  // characters and not bytes, so "ñé", four bytes in UTF-8, gets two spaces to reach 4.
  const Formatted cases[] = {
      {"Level {0}", {"5"}, "en-US", "Level 5"},
      {"{1} before {0}", {"a", "b"}, "", "b before a"},
      {"{0}{0}", {"ab"}, "", "abab"},
      {"no items", {"unused"}, "", "no items"},
      {"{{0}} is {0}", {"x"}, "", "{0} is x"},
      {"}}{{", {}, "", "}{"},
      // Alignment: the width in characters, right-aligned when positive.
      {"[{0,5}]", {"42"}, "", "[   42]"},
      {"[{0,-5}]", {"42"}, "", "[42   ]"},
      {"[{0 , -3 }]", {"a"}, "", "[a  ]"},
      {"[{0,2}]", {"long"}, "", "[long]"},
      {"[{0,4}]", {"ñé"}, "", "[  ñé]"},
      {"[{0,6:D3}]", {"7"}, "", "[   007]"},
      // Whole numbers.
      {"{0:D3}", {"5"}, "", "005"},
      {"{0:d}", {"-12"}, "", "-12"},
      {"{0:D3}", {"-5"}, "", "-005"},
      {"{0:D0}", {"0"}, "", "0"},
      {"{0:D}", {"1234567"}, "de-DE", "1234567"},
      // Grouped and fixed decimals, rounding halves away from zero.
      {"{0:N2}", {"1234.567"}, "en-US", "1,234.57"},
      {"{0:N1}", {"1234.56"}, "de-DE", "1.234,6"},
      {"{0:N0}", {"1234"}, "es-ES", "1.234"},
      {"{0:n}", {"0.125"}, "en-US", "0.13"},
      {"{0:N0}", {"-2.5"}, "en-US", "-3"},
      {"{0:F1}", {"2.25"}, "fr-FR", "2,3"},
      {"{0:F}", {"3"}, "", "3.00"},
      {"{0:F0}", {"1234.4"}, "en-US", "1234"},
      {"{0:N1}", {"1234.5"}, "ar-SA", "1,234.5"},
      // Percentages in the culture's own pattern.
      {"{0:P0}", {"0.25"}, "en-US", "25%"},
      {"{0:P1}", {"0.1234"}, "de-DE", "12,3\u00A0%"},
      {"{0:P0}", {"0.5"}, "tr-TR", "%50"},
      {"{0:p}", {"1"}, "", "100.00%"},
      // Hexadecimal, a negative number in two's complement.
      {"{0:X}", {"255"}, "", "FF"},
      {"{0:x4}", {"255"}, "", "00ff"},
      {"{0:X}", {"-1"}, "", "FFFFFFFF"},
      // A text takes no number format.
      {"{0:D3}", {"five"}, "", "five"},
      {"{0:N2}", {""}, "", ""},
      {"{0:F1}", {"1,5"}, "de-DE", "1,5"},
  };
  for (const Formatted& c : cases)
    EXPECT_EQ(Format(c.pattern, c.values, c.culture), c.expected)
        << c.pattern << " in \"" << c.culture << "\"";
}

TEST(CompositeFormat, MalformedPatternsAndUnknownFormatsAreRefused) {
  // Some rows fix which error wins. The unknown format C is refused even for a text value, so the
  // format is checked before the value is looked at. An index of eight digits counts as no index
  // rather than as one past the parameters. D3 with 2.5 is a known format whose value does not
  // suit it, so it has its own message.
  const Formatted cases[] = {
      {"{}", {"x"}, "", "needs the index"},
      {"a { b", {"x"}, "", "needs the index"},
      {"{a}", {"x"}, "", "needs the index"},
      {"{-1}", {"x"}, "", "needs the index"},
      {"{0", {"x"}, "", "not closed"},
      {"{0 1}", {"x"}, "", "not closed"},
      {"{0:D3{", {"x"}, "", "not closed"},
      {"odd }", {"x"}, "", "closes nothing"},
      {"{1}", {"x"}, "", "index 1 is past the 1 parameters"},
      {"{0}", {}, "", "past the 0 parameters"},
      {"{99999999}", {"x"}, "", "needs the index"},
      {"{0,x}", {"x"}, "", "alignment"},
      {"{0,1001}", {"x"}, "", "alignment is not a number up to 1000"},
      {"{0:C}", {"5"}, "", "\"C\" is not a standard numeric format"},
      {"{0:E2}", {"5"}, "", "not a standard numeric format"},
      {"{0:G}", {"5"}, "", "not a standard numeric format"},
      {"{0:0.00}", {"5"}, "", "not a standard numeric format"},
      {"{0:D3x}", {"5"}, "", "not a standard numeric format"},
      {"{0:D100}", {"5"}, "", "not a standard numeric format"},
      {"{0:C}", {"text"}, "", "not a standard numeric format"},
      {"{0:D3}", {"2.5"}, "", "takes whole numbers"},
      {"{0:X}", {"1.5"}, "", "takes whole numbers"},
  };
  for (const Formatted& c : cases) {
    // Adds the pattern to the failures below, as neither of them names it.
    SCOPED_TRACE(c.pattern);
    try {
      Format(c.pattern, c.values, c.culture);
      // Reached only when nothing was thrown. It records the failure and lets the remaining rows
      // run.
      ADD_FAILURE() << "formatted";
    } catch (const FormatError& e) {
      EXPECT_THAT(e.what(), testing::HasSubstr(c.expected));
    }
  }
}

TEST(CompositeFormat, APlainItemReusesTheOutputsStorage) {
  std::string out;
  FormatComposite("Coins: {0}", {"123456"}, out);
  // Makes room before the address is taken. The longest result, "Coins: 333333", has 13
  // characters, so growth can be no reason for the storage to move; a different address would mean
  // that the text was built elsewhere and moved in.
  out.reserve(64);
  const char* storage = out.data();
  for (const char* value : {"1", "22", "333333"}) {
    FormatComposite("Coins: {0}", {value}, out);
    EXPECT_EQ(out.data(), storage);
  }
  EXPECT_EQ(out, "Coins: 333333");
}

}  // namespace
