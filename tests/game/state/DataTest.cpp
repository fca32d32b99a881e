/*
 * Pins down how typed values reach PlayerPrefs and come back: 64-bit integers and bools as text,
 * ints and floats as numeric entries of their own kind. Data saves, loads and parses single
 * values, while Property and PropertyString are holders that cache a value, write it through on
 * SetValue and announce changes. An entry that can't be used gives the default or the nearest
 * bound with one warning, and stays in the store until the next write. The tests often set or read
 * the same key directly through PlayerPrefs, so they check the stored form as well as the value
 * returned.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "engine/Debug.h"
#include "engine/Preferences.h"
#include "game/state/Data.h"
#include "game/state/Numbers.h"
#include "tests/support/Harness.h"

namespace {

using game::state::Data;
using game::state::Property;
using game::state::PropertyString;

// Every test has its own data folder, so the store starts empty.
class DataTest : public ::testing::Test {
 protected:
  testing_support::Harness harness;
};
using PropertyTest = DataTest;
using PropertyStringTest = DataTest;

// Collects warning lines while alive.
class WarningLog {
 public:
  WarningLog() {
    // SetSink hands back the sink it replaces, which is kept for the destructor. The lambda holds
    // this object's address, so a log must stay where it was built for as long as it is installed.
    // The line arrives as a view and is copied into a string, so it stays valid after the call.
    previous_ = engine::Debug::SetSink([this](engine::LogType type, std::string_view line) {
      if (type == engine::LogType::Warning) lines.emplace_back(line);
    });
  }
  // Puts back the sink that was found at the start, so logs that overlap have to end in the
  // reverse of the order they began.
  ~WarningLog() { engine::Debug::SetSink(previous_); }
  std::vector<std::string> lines;

 private:
  engine::Debug::Sink previous_;
};

TEST_F(DataTest, SixtyFourBitValuesRoundTripAsDecimalText) {
  // The two limits need all 64 bits, so a detour through an int or a float on the way would change
  // them.
  for (std::int64_t value : {std::numeric_limits<std::int64_t>::max(),
                             std::numeric_limits<std::int64_t>::min(), std::int64_t{-42}, std::int64_t{0}}) {
    SCOPED_TRACE(value);
    Data::Save<std::int64_t>("coins", value);
    EXPECT_EQ(engine::PlayerPrefs::GetString("coins"), std::to_string(value));
    // The default of 7 is none of the values tried, so a load that fell back to it would be
    // noticed.
    EXPECT_EQ(Data::Load<std::int64_t>("coins", 7), value);
  }
  Data::Save<std::int64_t>("coins", std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(engine::PlayerPrefs::GetString("coins"), "9223372036854775807");
}

TEST_F(DataTest, EachTypeUsesItsEntryKind) {
  Data::Save<bool>("b", true);
  Data::Save<bool>("f", false);
  Data::Save<int>("i", -3);
  Data::Save<float>("x", 2.5f);
  Data::Save<std::string>("s", "text");
  EXPECT_EQ(engine::PlayerPrefs::GetString("b"), "True");
  EXPECT_EQ(engine::PlayerPrefs::GetString("f"), "False");
  EXPECT_EQ(engine::PlayerPrefs::GetInt("b", 99), 99);  // not an integer entry
  EXPECT_EQ(engine::PlayerPrefs::GetInt("i"), -3);
  EXPECT_EQ(engine::PlayerPrefs::GetFloat("x"), 2.5f);
  EXPECT_EQ(engine::PlayerPrefs::GetString("s"), "text");
  // Each default here differs from what was saved, so only a real read from the store can pass.
  EXPECT_TRUE(Data::Load<bool>("b", false));
  EXPECT_EQ(Data::Load<int>("i", 0), -3);
  EXPECT_EQ(Data::Load<float>("x", 0), 2.5f);
  EXPECT_EQ(Data::Load<std::string>("s", ""), "text");
}

TEST_F(DataTest, MissingKeysGiveTheDefault) {
  EXPECT_EQ(Data::Load<std::int64_t>("none", -9), -9);
  // Both defaults are tried for bool, since a loader that always answered false would pass with
  // one.
  EXPECT_TRUE(Data::Load<bool>("none", true));
  EXPECT_FALSE(Data::Load<bool>("none", false));
  EXPECT_EQ(Data::Load<int>("none", 4), 4);
  EXPECT_EQ(Data::Load<std::string>("none", "d"), "d");
}

TEST_F(DataTest, ParsesOnlyTheStoredForms) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  };
  // The whole text has to be a decimal number with at most one sign; spaces, trailing letters and
  // fractions are refused. The last case is one above the largest 64-bit value and gives nullopt
  // instead of wrapping round to a negative number.
  const Case int64Cases[] = {
      {"123", 123},
      {"+5", 5},
      {"-0", 0},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"+-1", std::nullopt},
      {"1 ", std::nullopt},
      {" 1", std::nullopt},
      {"12a", std::nullopt},
      {"1.0", std::nullopt},
      {"9223372036854775808", std::nullopt},
  };
  for (const auto& c : int64Cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Data::ParseInt64(c.text), c.value);
  }
  // Case doesn't matter, but only these two words count. The nullopt result keeps text that isn't
  // a bool apart from a stored false.
  EXPECT_EQ(Data::ParseBool("True"), true);
  EXPECT_EQ(Data::ParseBool("TRUE"), true);
  EXPECT_EQ(Data::ParseBool("fAlSe"), false);
  EXPECT_EQ(Data::ParseBool("1"), std::nullopt);
  EXPECT_EQ(Data::ParseBool("yes"), std::nullopt);
  EXPECT_EQ(Data::ParseBool(""), std::nullopt);
}

TEST_F(DataTest, TextThatDoesNotConvertBackCountsAsMissingWithOneWarning) {
  engine::PlayerPrefs::SetString("coins", "12abc");
  engine::PlayerPrefs::SetString("flag", "maybe");
  // The log has to be in place before the holders read their keys, or the warnings would go to the
  // earlier sink.
  WarningLog log;
  Property<std::int64_t> coins("coins", 5);
  Property<bool> flag("flag", true);
  EXPECT_EQ(coins.Value(), 5);
  EXPECT_EQ(coins.Value(), 5);  // cached: no second warning
  EXPECT_TRUE(flag.Value());
  // One line for coins and one for flag. This is an ASSERT because the next check indexes into the
  // list.
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_NE(log.lines[0].find("\"coins\""), std::string::npos);
  // The stored text stays as it was until the value is written.
  EXPECT_EQ(engine::PlayerPrefs::GetString("coins"), "12abc");
}

TEST_F(PropertyTest, BoundsClampWritesButNotLoads) {
  engine::PlayerPrefs::SetInt("pumps", 45);
  Property<int> pumps("pumps", 1, 1, 30);
  EXPECT_EQ(pumps.Value(), 45);  // as stored, until the next write
  std::vector<int> events;
  // Added after the value was read, so the events listed below come from writes alone.
  pumps.OnValueChange.Add([&](int v) { events.push_back(v); });

  struct Step {
    int write;
    int stored;
  };
  // Starting from the cached 45 and held to 1..30, these writes become 1, 30, 30, 1 and 17.
  for (const Step& step : {Step{0, 1}, Step{31, 30}, Step{30, 30}, Step{-5, 1}, Step{17, 17}}) {
    SCOPED_TRACE(step.write);
    pumps.SetValue(step.write);
    EXPECT_EQ(pumps.Value(), step.stored);
    EXPECT_EQ(engine::PlayerPrefs::GetInt("pumps"), step.stored);
  }
  // Writing 30 onto a cached 30 raised nothing.
  EXPECT_EQ(events, (std::vector<int>{1, 30, 1, 17}));
  EXPECT_EQ(pumps.Min(), 1);
  EXPECT_EQ(pumps.Max(), 30);
  // A holder built without bounds reports no maximum, rather than the largest int.
  EXPECT_EQ(Property<int>("x", 0).Max(), std::nullopt);
}

TEST_F(PropertyTest, FirstWriteOfAnUnreadHolderAnnouncesEvenTheStoredValue) {
  engine::PlayerPrefs::SetInt("level", 4);
  Property<int> level("level", 1);
  int events = 0;
  level.OnValueChange.Add([&](int) { ++events; });
  // The holder hasn't read its key yet, so it has no cached value to compare with and treats the
  // write as a change. The second write finds 4 in the cache and stays silent.
  level.SetValue(4);
  EXPECT_EQ(events, 1);
  level.SetValue(4);
  EXPECT_EQ(events, 1);
}

TEST_F(PropertyTest, SubscriberSeesTheStoredValueAndMayWriteBack) {
  Property<std::int64_t> coins("coins", 0);
  std::vector<std::int64_t> seen;
  // The store and the cache must both be updated before subscribers are called. If the cache still
  // held the old value here, the write inside the handler would look like a change and call the
  // handler again without end.
  coins.OnValueChange.Add([&](std::int64_t v) {
    seen.push_back(v);
    EXPECT_EQ(engine::PlayerPrefs::GetString("coins"), std::to_string(v));
    coins.SetValue(v);  // re-entering with an equal value stops at once
  });
  // Value() reads the default 0 first, so 250 is written and announced once.
  coins.SetValue(coins.Value() + 250);
  EXPECT_EQ(seen, (std::vector<std::int64_t>{250}));
}

TEST_F(PropertyTest, ConstructionDoesNotTouchTheStore) {
  Property<bool> flag("flag", true);
  Property<float> reward("reward", 10.0f);
  EXPECT_FALSE(engine::PlayerPrefs::HasKey("flag"));
  EXPECT_FALSE(engine::PlayerPrefs::HasKey("reward"));
  EXPECT_TRUE(flag.Value());
  EXPECT_FALSE(engine::PlayerPrefs::HasKey("flag"));  // reading a default stores nothing
}

TEST_F(PropertyStringTest, WritesThroughAndAnnouncesChangesOnly) {
  engine::PlayerPrefs::SetString("name", "stored");
  PropertyString name("name", "default");
  int events = 0;
  // This event passes no value, unlike the one on Property, so a subscriber that needs the text
  // has to ask the holder for it.
  name.OnValueChange.Add([&] { ++events; });
  name.SetValue("stored");  // never read: writes and announces
  EXPECT_EQ(events, 1);
  name.SetValue("stored");
  EXPECT_EQ(events, 1);
  name.SetValue("other");
  EXPECT_EQ(events, 2);
  EXPECT_EQ(engine::PlayerPrefs::GetString("name"), "other");
  EXPECT_EQ(PropertyString("missing", "default").Value(), "default");
}

}  // namespace

namespace {

using game::state::StoredRange;

// A number stored under the other numeric kind keeps its value (the next write stores it as it
// should be), so progress is not read as the default and then overwritten.
TEST_F(DataTest, ANumberStoredAsTheOtherKindKeepsItsValueWithOneWarning) {
  engine::PlayerPrefs::SetInt("coins", 1500);
  engine::PlayerPrefs::SetInt("experience", 150);
  engine::PlayerPrefs::SetFloat("level", 3.0f);
  engine::PlayerPrefs::SetFloat("level_vehicles", 2.5f);  // no whole number: the default
  engine::PlayerPrefs::SetInt("flag", 1);                 // no number stands for a bool
  WarningLog log;
  EXPECT_EQ(Data::Load<std::int64_t>("coins", 0), 1500);
  EXPECT_EQ(Data::Load<float>("experience", 0.0f), 150.0f);
  EXPECT_EQ(Data::Load<int>("level", 1), 3);
  EXPECT_EQ(Data::Load<int>("level_vehicles", 0), 0);
  EXPECT_EQ(Data::Load<bool>("flag", false), false);
  // Each load gives one warning, in call order, so entry 0 is about coins and entry 3 about the
  // 2.5 in level_vehicles. A value that was converted warns just like one that was turned down.
  ASSERT_EQ(log.lines.size(), 5u);
  EXPECT_NE(log.lines[0].find("\"coins\" is an integer entry (1500)"), std::string::npos) << log.lines[0];
  EXPECT_NE(log.lines[3].find("using the default"), std::string::npos) << log.lines[3];
}

// The stored range keeps damaged numbers out of the arithmetic: NaN and the infinities give the
// default, a finite value beyond a bound gives that bound, each with one warning naming the key.
TEST_F(PropertyTest, AStoredRangeBringsDamagedLoadsWithinAndLeavesGoodOnesAlone) {
  struct Case {
    float stored;
    float expected;
  };
  // The default of 7 lies inside 0..100 and equals neither bound, so the result shows which rule
  // applied. 3e38 is still finite, just under the float limit, and becomes 100, while infinity
  // becomes 7. NaN compares false with everything, so a plain clamp wouldn't catch it.
  const Case cases[] = {{std::numeric_limits<float>::quiet_NaN(), 7.0f},
                        {std::numeric_limits<float>::infinity(), 7.0f},
                        {-std::numeric_limits<float>::infinity(), 7.0f},
                        {3e38f, 100.0f},
                        {-1.0f, 0.0f},
                        {42.0f, 42.0f}};
  for (const Case& c : cases) {
    engine::PlayerPrefs::SetFloat("experience", c.stored);
    WarningLog log;
    // A new holder is needed for each case because a holder caches what it read. The StoredRange
    // applies to loads, unlike the plain minimum and maximum, which hold back only writes.
    Property<float> experience("experience", 7.0f, StoredRange<float>{0.0f, 100.0f});
    EXPECT_EQ(experience.Value(), c.expected) << c.stored;
    // Only 42 is in range and loads without a warning. NaN is never equal to 42, so it falls on
    // the side that expects one.
    EXPECT_EQ(log.lines.size(), c.stored == 42.0f ? 0u : 1u) << c.stored;
    if (!log.lines.empty()) {
      EXPECT_NE(log.lines[0].find("\"experience\""), std::string::npos);
    }
  }
  engine::PlayerPrefs::SetInt("level", std::numeric_limits<int>::max());
  // The largest int is far outside the range, so the holder reads it as the top level.
  Property<int> level("level", 1, StoredRange<int>{1, game::state::kMaxLevel});
  EXPECT_EQ(level.Value(), game::state::kMaxLevel);
  // The stored entry stays until the value is written.
  EXPECT_EQ(engine::PlayerPrefs::GetInt("level"), std::numeric_limits<int>::max());
}

}  // namespace
