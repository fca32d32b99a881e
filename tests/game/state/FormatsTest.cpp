#include "game/state/Formats.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using game::state::Formats;

TEST(Formats, CurrencyTruncatesToOneDecimalWithAMagnitudeSuffix) {
  struct Case {
    std::int64_t value;
    const char* text;
  };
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
  EXPECT_EQ(Formats::GetTime(3725), "62:05");
  EXPECT_EQ(Formats::GetTime(0), "0:00");
  EXPECT_EQ(Formats::GetTime(120), "2:00");
}

TEST(Formats, NumberFormatsGroupRoundAndPad) {
  EXPECT_EQ(Formats::Format(1234567, Formats::N0), "1,234,567");
  EXPECT_EQ(Formats::Format(2.5, Formats::N0), "3");  // half away from zero
  EXPECT_EQ(Formats::Format(-2.5, Formats::N0), "-3");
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
  Formats::SetNumberCulture("");
  EXPECT_EQ(Formats::GetCurrency(12345), "12.3K");
}

}  // namespace
