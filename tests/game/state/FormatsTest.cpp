/*
 * Fixes the exact text Formats gives for currency, times and plain numbers, with the usual
 * separators and under two other cultures. CurrencyKey is checked against GetCurrency: two keys
 * must be equal exactly when the two texts are, so comparing keys tells whether a text would
 * change. The number culture is static and shared by these tests.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "game/state/Formats.h"

namespace {

using game::state::Formats;

TEST(Formats, CurrencyTruncatesToOneDecimalWithAMagnitudeSuffix) {
  struct Case {
    std::int64_t value;
    const char* text;
  };
  // Each suffix stands for 1000 times the one before: T is 10^12, aa 10^15 and ab 10^18. 999999 is
  // 999.999K, cut to 999.9K where rounding would give 1000.0K.
  const Case cases[] = {
      {0, "0"},
      {999, "999"},
      {-5, "-5"},
      {-123456, "-123,456"},  // negative values never get a suffix
      {1000, "1.0K"},
      {12345, "12.3K"},
      {999999, "999.9K"},
      {1999999, "1.9M"},  // truncated, not rounded
      {2500000000, "2.5B"},
      {999999999999999, "999.9T"},
      {1000000000000000, "1.0aa"},
      {1000000000000000000, "1.0ab"},
      {std::numeric_limits<std::int64_t>::max(), "9.2ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Formats::GetCurrency(c.value), c.text);
  }
}

TEST(Formats, TimeIsMinutesAndPaddedSeconds) {
  EXPECT_EQ(Formats::GetTime(65), "1:05");
  // 3725 = 62 * 60 + 5; minutes run past 59 and never turn into hours.
  EXPECT_EQ(Formats::GetTime(3725), "62:05");
  EXPECT_EQ(Formats::GetTime(0), "0:00");
  EXPECT_EQ(Formats::GetTime(120), "2:00");
}

TEST(Formats, NumberFormatsGroupRoundAndPad) {
  EXPECT_EQ(Formats::Format(1234567, Formats::N0), "1,234,567");
  EXPECT_EQ(Formats::Format(2.5, Formats::N0), "3");  // half away from zero
  EXPECT_EQ(Formats::Format(-2.5, Formats::N0), "-3");
  // 1234.25 is exact in binary, so this is a true tie and rounds away from zero. D2 below pads to
  // at least two digits but never cuts longer numbers.
  EXPECT_EQ(Formats::Format(1234.25, Formats::N1), "1,234.3");
  EXPECT_EQ(Formats::Format(0.5, Formats::N2), "0.50");
  EXPECT_EQ(Formats::Format(3, Formats::D2), "03");
  EXPECT_EQ(Formats::Format(123, Formats::D2), "123");
}

TEST(Formats, ANumberCultureChangesSeparatorsButNotDigits) {
  Formats::SetNumberCulture("de-DE");
  EXPECT_EQ(Formats::NumberCulture(), "de-DE");
  EXPECT_EQ(Formats::GetCurrency(12345), "12,3K");
  EXPECT_EQ(Formats::Format(1234567, Formats::N0), "1.234.567");
  Formats::SetNumberCulture("ar-EG");
  EXPECT_EQ(Formats::Format(7, Formats::N0), "7");
  // The culture would otherwise carry over into later tests in the same process.
  Formats::SetNumberCulture("");
  EXPECT_EQ(Formats::GetCurrency(12345), "12.3K");
}

TEST(Formats, CurrencyKeysAreEqualExactlyWhenTheTextsAre) {
  std::vector<std::int64_t> values;
  // Each run of 220 values crosses places where the text changes, such as 999 to 1.0K or 999.9K to
  // 1.0M.
  for (std::int64_t base : {std::int64_t{0}, std::int64_t{990}, std::int64_t{12290}, std::int64_t{999890},
                            std::int64_t{1899990}, std::int64_t{999999999990}})
    for (std::int64_t d = 0; d < 220; ++d)
      values.push_back(base + d);
  values.push_back(-7);
  values.push_back(std::numeric_limits<std::int64_t>::max());
  for (std::size_t i = 0; i + 1 < values.size(); ++i) {
    // Compares each value with its neighbour and with one elsewhere in the list, which avoids
    // testing every pair.
    for (std::size_t j : {i + 1, (i * 7 + 3) % values.size()}) {
      SCOPED_TRACE(std::to_string(values[i]) + " vs " + std::to_string(values[j]));
      EXPECT_EQ(Formats::CurrencyKey(values[i]) == Formats::CurrencyKey(values[j]),
                Formats::GetCurrency(values[i]) == Formats::GetCurrency(values[j]));
    }
  }
}

TEST(Formats, SmallWholeNumbersReadAsTheirDigitsAndRoundHalfUp) {
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(Formats::Format(i, Formats::N0), std::to_string(i));
  EXPECT_EQ(Formats::Format(0.49, Formats::N0), "0");
  EXPECT_EQ(Formats::Format(0.5, Formats::N0), "1");
  EXPECT_EQ(Formats::Format(999.49, Formats::N0), "999");
  // Rounding comes before grouping, so the result gains a digit and a separator.
  EXPECT_EQ(Formats::Format(999.5, Formats::N0), "1,000");
}

}  // namespace
