// The checked conversions every reader of outside numbers goes through: the edges of each target
// type, NaN and the infinities, and the messages that name the field.
#include "engine/Numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using engine::NumberCast;
using nlohmann::json;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(NumberCast, FloatingToIntegerTakesExactlyWhatTheTypeHolds) {
  struct Case {
    double value;
    std::optional<int> expected;
  };
  // The fraction is cut off towards zero before the range counts, so 2147483647.9 and
  // -2147483648.9 still fit while the next whole numbers out do not. NaN and the infinities have
  // no integer value and give an empty result.
  const Case cases[] = {
      {2147483647.0, 2147483647},
      {2147483647.9, 2147483647},
      {2147483648.0, std::nullopt},
      {-2147483648.0, -2147483648},
      {-2147483648.9, -2147483648},
      {-2147483649.0, std::nullopt},
      {-0.5, 0},
      {1e300, std::nullopt},
      {-1e300, std::nullopt},
      {kNaN, std::nullopt},
      {kInf, std::nullopt},
      {-kInf, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NumberCast<int>(c.value), c.expected) << c.value;
  // The largest 64-bit integer, 2^63 - 1, has no exact double and rounds up to 2^63. A plain
  // "value <= max" test would therefore let this value through, and converting it would be
  // undefined. The negative one is exactly the minimum and fits.
  EXPECT_EQ(NumberCast<std::int64_t>(9.2233720368547758e18), std::nullopt);  // 2^63
  EXPECT_EQ(NumberCast<std::int64_t>(-9.2233720368547758e18), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(NumberCast<std::uint32_t>(-1.0), std::nullopt);
  EXPECT_EQ(NumberCast<std::uint32_t>(4294967295.0), 4294967295u);
  EXPECT_EQ(NumberCast<int>(std::numeric_limits<float>::max()), std::nullopt);
}

TEST(NumberCast, IntegersNarrowOnlyWhenTheValueFits) {
  EXPECT_EQ(NumberCast<int>(std::int64_t{2147483647}), 2147483647);
  EXPECT_EQ(NumberCast<int>(std::int64_t{2147483648}), std::nullopt);
  // These cases mix signed and unsigned types, where a bare cast would turn the largest unsigned
  // value into -1, and -1 into the largest unsigned value.
  EXPECT_EQ(NumberCast<int>(std::uint64_t{18446744073709551615u}), std::nullopt);
  EXPECT_EQ(NumberCast<std::int64_t>(std::uint64_t{18446744073709551615u}), std::nullopt);
  EXPECT_EQ(NumberCast<std::uint64_t>(std::int64_t{-1}), std::nullopt);
}

TEST(NumberCast, DoubleToFloatRefusesOnlyFiniteValuesBeyondTheFloatRange) {
  EXPECT_EQ(NumberCast<float>(1e39), std::nullopt);
  EXPECT_EQ(NumberCast<float>(-1e39), std::nullopt);
  EXPECT_EQ(NumberCast<float>(0.5), 0.5f);
  // Infinity and NaN exist in both types, so they pass. 1e39 is finite but above the float maximum
  // of about 3.4e38, and it is refused instead of turning into infinity.
  EXPECT_EQ(NumberCast<float>(kInf), std::numeric_limits<float>::infinity());
  // NaN does not compare equal even to itself, so it needs isnan and not EXPECT_EQ.
  EXPECT_TRUE(std::isnan(*NumberCast<float>(kNaN)));
  // A range never holds NaN.
  EXPECT_EQ(engine::NumberInRange<float>(kNaN, 0.0f, 1.0f), std::nullopt);
}

TEST(JsonNumber, IntegerTargetsWantWholeNumbersAndNothingButNumbers) {
  EXPECT_EQ(engine::JsonNumber<int>(json(3.0)), 3);
  // Stricter than NumberCast, which would cut 1.5 down to 1: an integer target takes a JSON number
  // with a decimal point only if it is whole, as 3.0 is above.
  EXPECT_EQ(engine::JsonNumber<int>(json(1.5)), std::nullopt);
  // This is 2^32, which would wrap to 0 in a 32-bit int if it were cut down without a check.
  EXPECT_EQ(engine::JsonNumber<int>(json(4294967296)), std::nullopt);
  EXPECT_EQ(engine::JsonNumber<int>(json("3")), std::nullopt);
  EXPECT_EQ(engine::JsonNumber<int>(json(true)), std::nullopt);
  EXPECT_EQ(engine::JsonNumber<float>(json(1.5)), 1.5f);
  EXPECT_EQ(engine::JsonNumber<float>(json(1e300)), std::nullopt);
}

TEST(ReadNumber, NamesTheFieldAndTheRangeWhenItRefuses) {
  const json fields = json::parse(R"({"maxParticles": -1, "size": "big", "rate": 1e300})");
  // A missing field is not an error; the fallback comes back. The fallback's type also picks the
  // target, int for 1 and float for 1.0f below.
  EXPECT_EQ(engine::ReadNumber(fields, "missing", 7, 0, 10), 7);
  // Turns a refusal into its text. A read that wrongly succeeds gives "no error", so the
  // comparison fails with a readable difference; other exception types are not caught here.
  const auto messageOf = [&](auto read) -> std::string {
    try {
      read();
    } catch (const engine::NumberError& e) {
      return e.what();
    }
    return "no error";
  };
  EXPECT_EQ(messageOf([&] { (void)engine::ReadNumber(fields, "maxParticles", 1, 0, 100); }),
            "\"maxParticles\" is -1, not a whole number from 0 to 100");
  EXPECT_EQ(messageOf([&] { (void)engine::ReadNumber(fields, "size", 1); }),
            "\"size\" is \"big\", not a number");
  EXPECT_EQ(messageOf([&] { (void)engine::ReadNumber(fields, "rate", 1.0f); }),
            "\"rate\" is 1e+300, beyond the range of a float");
}

TEST(FindOutOfRangeNumber, GivesThePathOfTheFirstNumberBeyondTheLimit) {
  const json tree =
      json::parse(R"({"name": "A", "children": [{"position": [0, 1, 2]}, {"scale": [1, 2e9, 1]}]})");
  // Keys are joined by dots and array places are counted from zero in brackets. The value was
  // written as 2e9, so it is a floating number and prints with ".0".
  EXPECT_EQ(engine::FindOutOfRangeNumber(tree), "children[1].scale[1] = 2000000000.0");
  // The limit itself is allowed in both directions, so exactly 1e9 and -1e9 are not reported.
  EXPECT_EQ(engine::FindOutOfRangeNumber(json::parse(R"({"a": [1e9, -1e9]})")), std::nullopt);
}

}  // namespace
