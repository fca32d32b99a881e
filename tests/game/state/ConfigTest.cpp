/*
 * Exercises the records for worlds, vehicles, pumps and materials, and the stored rolling average,
 * against both the shipped content and small samples built in the tests. Records are reached
 * through Instance(), which caches what it loaded, so a test sets the resources path first or
 * installs its own record with SetInstance. Loading rules are checked through FromJson, which
 * gives either a record or a false result with a reason. Player progress sits in PlayerPrefs under
 * keys made from a record's id or name, and several tests read those entries directly to confirm
 * what a setter wrote.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <set>

#include "engine/Application.h"
#include "engine/Prefab.h"
#include "engine/Preferences.h"
#include "game/state/Average.h"
#include "game/state/ConfigJson.h"
#include "game/state/Manager.h"
#include "game/state/Pumps.h"
#include "game/state/Vehicles.h"
#include "game/state/Worlds.h"
#include "tests/game/GameRun.h"
#include "tests/game/state/StateFixture.h"
#include "tests/support/Harness.h"

namespace {

using namespace game::state;

// GoogleTest builds a new fixture for each test, so every test gets its own run and harness.
// Members are built in declaration order and destroyed in reverse, so the run exists before the
// harness and outlives it.
class ConfigTest : public ::testing::Test {
 protected:
  game_tests::GameRun run;  // the run the program's context would own
  testing_support::Harness harness;
};

// [SECTION] The shipped content

TEST_F(ConfigTest, ShippedContentLoadsAndHoldsItsPromises) {
  // The path has to be set before the first Instance() call, because that call loads the content
  // and keeps the result.
  engine::Application::SetResourcesPath(ROADSIDE_CONTENT_DIR "/resources");
  auto& worlds = WorldsConfig::Instance().units;
  ASSERT_GE(worlds.size(), 5u);
  for (std::size_t i = 0; i < worlds.size(); ++i) {
    SCOPED_TRACE(i);
    // Ids run from 1 without gaps in list order, so a world's index is its id minus 1.
    EXPECT_EQ(worlds[i]->id, static_cast<int>(i) + 1);
    EXPECT_FALSE(worlds[i]->name.empty());
    if (i > 0) {
      // A world priced 2000 must be followed by one of at least 20000. A first price of 0 asks no
      // more of the second than that it isn't negative.
      EXPECT_GE(worlds[i]->price, worlds[i - 1]->price * 10) << "prices rise steeply";
    }
  }

  auto& vehicles = VehiclesConfig::Instance();
  ASSERT_GE(vehicles.units.size(), 12u);
  std::set<std::string> names;
  std::set<int> analyticsIds;
  int defaults = 0, byLevel = 0, byWorld = 0;
  for (auto& vehicle : vehicles.units) {
    names.insert(vehicle->name);
    analyticsIds.insert(vehicle->analyticsId);
    // The comparisons below add 0 or 1 to their counts, and a level or world under zero counts as
    // not set.
    defaults += vehicle->Default();
    byLevel += vehicle->level >= 0;
    byWorld += vehicle->world >= 0;
    // The bound is strict: with 5 worlds the highest value that passes is 4. Negative values pass
    // too.
    EXPECT_LT(vehicle->world, static_cast<int>(worlds.size())) << vehicle->name << " names no world";
  }
  // Sets drop repeats, so equal sizes prove that no two vehicles share a name or an analytics id.
  EXPECT_EQ(names.size(), vehicles.units.size());
  EXPECT_EQ(analyticsIds.size(), vehicles.units.size());
  EXPECT_GE(defaults, 1);
  EXPECT_GE(byLevel, 1);
  EXPECT_GE(byWorld, 1);
  EXPECT_FALSE(vehicles.colors.empty());

  EXPECT_GE(PumpsConfig::Instance().RaritiesCount(), 2);
  EXPECT_FALSE(PumpsConfig::Instance().popCurve.Empty());
}

TEST_F(ConfigTest, MissingContentLeavesAnEmptyRecordAndTriesAgainWhenReset) {
  // The harness's data folder holds no world content, so the load fails and Instance() still
  // returns a usable record, one with no units.
  engine::Application::SetResourcesPath(harness.DataDir());
  EXPECT_TRUE(WorldsConfig::Instance().units.empty());
  engine::Application::SetResourcesPath(ROADSIDE_CONTENT_DIR "/resources");
  EXPECT_TRUE(WorldsConfig::Instance().units.empty());  // cached
  // Changing the path alone doesn't reload anything. Clearing the instance makes the next
  // Instance() call load again, this time from the shipped content.
  WorldsConfig::SetInstance(nullptr);
  EXPECT_FALSE(WorldsConfig::Instance().units.empty());
}

// [SECTION] Loading checks

TEST_F(ConfigTest, RecordsThatBreakTheirRulesAreRefused) {
  const std::string world = R"("name": "w", "price": 0, "defaultFactor": 1, "wheelParticleColor": "#FFFFFF",
                               "levelUpOffset": [0, 0])";
  // Builds worlds that differ only in their id, so a refused list can only be at fault in its ids
  // or its length. A comma goes in once units has text, which keeps the array valid JSON for one
  // id or many.
  auto worlds = [&](std::vector<int> ids) {
    std::string units;
    for (int id : ids)
      units += std::string(units.empty() ? "" : ",") + R"({"id": )" + std::to_string(id) + "," + world + "}";
    return R"({"units": [)" + units + "]}";
  };
  struct Case {
    const char* what;
    std::string json;
  };
  // Ten worlds is one more than the nine accepted below. The deeply nested id must end in an
  // ordinary refusal with a reason, where a parser with unbounded recursion could run out of
  // stack.
  const Case badWorlds[] = {
      {"not JSON", "{"},
      {"no worlds", R"({"units": []})"},
      {"ids out of order", worlds({2, 1})},
      {"ids not from 1", worlds({2})},
      {"more worlds than prices allow", worlds({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})},
      {"bad colour", R"({"units": [{"id": 1, "name": "w", "price": 0, "defaultFactor": 1,
                         "wheelParticleColor": "white", "levelUpOffset": [0, 0]}]})"},
      {"negative price", R"({"units": [{"id": 1, "name": "w", "price": -1, "defaultFactor": 1,
                             "wheelParticleColor": "#FFFFFF", "levelUpOffset": [0, 0]}]})"},
      {"missing field", R"({"units": [{"id": 1, "name": "w", "price": 0}]})"},
      {"an id nested 100,000 deep",
       R"({"units": [{"id": )" + std::string(100000, '[') + std::string(100000, ']') + "}]}"},
  };
  // The control for the cases above: it shows that the shared fields are valid and that nine
  // worlds still load. Without it, a mistake in those fields would make the id cases pass for the
  // wrong reason.
  const auto nine = WorldsConfig::FromJson(worlds({1, 2, 3, 4, 5, 6, 7, 8, 9}));
  ASSERT_TRUE(nine) << nine.Reason();
  for (const auto& c : badWorlds) {
    SCOPED_TRACE(c.what);
    const auto bad = WorldsConfig::FromJson(c.json);
    EXPECT_FALSE(bad);
    EXPECT_FALSE(bad.Reason().empty());
  }

  const std::string car = R"("model": "m", "color": "#FFFFFF")";
  // A name has to be present and unique, and a vehicle may be tied to a level or to a world but
  // not to both. The palette can't be empty even when there are no units.
  const Case badVehicles[] = {
      {"no colours", R"({"colors": [], "units": []})"},
      {"duplicate names",
       R"({"colors": ["#FFFFFF"], "units": [{"name": "a", )" + car + R"(}, {"name": "a", )" + car + "}]}"},
      {"empty name", R"({"colors": ["#FFFFFF"], "units": [{"name": "", )" + car + "}]}"},
      {"level and world",
       R"({"colors": ["#FFFFFF"], "units": [{"name": "a", "level": 2, "world": 1, )" + car + "}]}"},
  };
  for (const auto& c : badVehicles) {
    SCOPED_TRACE(c.what);
    const auto bad = VehiclesConfig::FromJson(c.json);
    EXPECT_FALSE(bad);
    EXPECT_FALSE(bad.Reason().empty());
  }
  // The curve's second key lies earlier than its first, at time 0 after time 1.
  EXPECT_FALSE(PumpsConfig::FromJson(R"({"rarities": ["#FFFFFF"], "popCurve": [{"time": 1, "value": 0},
                                                                              {"time": 0, "value": 1}]})"));
}

TEST_F(ConfigTest, ColoursReadAsRgbWithOptionalAlpha) {
  EXPECT_EQ(config_json::ParseColor("#FF0000"), glm::vec4(1, 0, 0, 1));
  // Hex digits may be in either case. 0x80 is 128, so alpha becomes 128 / 255, about 0.502, while
  // six digits alone give an alpha of 1.
  EXPECT_EQ(config_json::ParseColor("#00ff0080"), glm::vec4(0, 1, 0, 128.0f / 255.0f));
  // These three fail for a missing #, for four digits where six or eight are needed, and for
  // letters that aren't hex digits. A failed parse gives nullopt, not a substitute colour.
  EXPECT_EQ(config_json::ParseColor("FF0000"), std::nullopt);
  EXPECT_EQ(config_json::ParseColor("#FF00"), std::nullopt);
  EXPECT_EQ(config_json::ParseColor("#GG0000"), std::nullopt);
}

// A number no colour can take refuses the file with a reason that names the file, the material and
// its field, rather than escaping the content check as an exception.
TEST_F(ConfigTest, MaterialsAreRefusedNamingTheMaterialAndFieldOfABadNumber) {
  // Materials are read from the resources path, so pointing it at the data folder lets the test
  // write its own file there.
  engine::Application::SetResourcesPath(harness.DataDir());
  // Each reason is matched as a part of the full message. 1e308 is a valid JSON number that fits a
  // double but not a float, whose limit is about 3.4e38. In the second case a good Paint stands
  // beside the bad Glow, so the message has to pick out the right one.
  const struct {
    std::string text;
    const char* reason;
  } cases[] = {
      {R"({"Glow": {"color": "#FFFFFF", "emission": [1e308, 0, 0, 1]}})",
       R"(Materials.json: material "Glow": bad field: "emission" is 1e+308)"},
      {R"({"Paint": {"color": "#FFFFFF"}, "Glow": {"color": [0, "red", 0]}})",
       R"(material "Glow": bad field: "color" is "red", not a number)"},
      {"[1]", "Materials.json is not a JSON object"},
      {"{\"Deep\": " + std::string(100000, '[') + std::string(100000, ']') + "}",
       "Materials.json is not a JSON object: the JSON nests deeper than 64 levels"},
  };
  for (const auto& c : cases) {
    // Cut short because the last case's text is over 200,000 characters long.
    SCOPED_TRACE(c.text.substr(0, 60));
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is loaded. Opening it again empties it, so nothing of the previous case
    // remains.
    std::ofstream(harness.DataDir() / "Materials.json") << c.text;
    const auto loaded = config_json::LoadMaterials("Materials.json");
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.Reason().find(c.reason), std::string::npos) << loaded.Reason();
  }
  // Lamp gives no colour and is still accepted. After a successful load the material is found in
  // the library by its name.
  std::ofstream(harness.DataDir() / "Materials.json") << R"({"Lamp": {"emission": [1, 0.5, 0, 1]}})";
  ASSERT_TRUE(config_json::LoadMaterials("Materials.json"));
  EXPECT_EQ(engine::MaterialLibrary::Get("Lamp")->emission, glm::vec4(1, 0.5f, 0, 1));
  std::filesystem::remove(harness.DataDir() / "Materials.json");
  // An earlier successful load doesn't hide that the file is gone.
  EXPECT_EQ(config_json::LoadMaterials("Materials.json").Reason(), "Materials.json is missing");
}

// [SECTION] World records

TEST_F(ConfigTest, FreshInstallHasOnlyTheFirstWorldOpenAndEveryParameterAtOne) {
  WorldsConfig::SetInstance(state_test::MakeWorlds({1, 1, 1, 1}));
  auto& worlds = WorldsConfig::Instance().units;
  for (auto& world : worlds) {
    SCOPED_TRACE(world->id);
    EXPECT_EQ(world->Unlocked(), world->id == 1);
    EXPECT_EQ(world->Pumps().Value(), 1);
    EXPECT_EQ(world->Advertising().Value(), 1);
    EXPECT_EQ(world->Prices().Value(), 1);
    // The reward starts at 10, unlike the three parameters above, which start at 1.
    EXPECT_EQ(world->ExperienceReward().Value(), 10.0f);
  }
  EXPECT_EQ(Manager::Level().Value(), 1);
  EXPECT_EQ(Manager::Coins().Value(), 0);
  // The holders use the keys of their world.
  worlds[2]->Prices().SetValue(7);
  // The key ends in the world's id, not its index: worlds[2] has id 3.
  EXPECT_EQ(engine::PlayerPrefs::GetInt("world_prices_3"), 7);
}

TEST_F(ConfigTest, BuyingAWorldNeedsItsWholePrice) {
  WorldsConfig::SetInstance(state_test::MakeWorlds({1, 1}));
  WorldData& second = *WorldsConfig::Instance().units[1];  // price 2000
  std::vector<int> unlocked;
  // The event belongs to the class rather than to one world, so the handler learns which world was
  // opened from the id it receives.
  state_test::Subscribed onUnlock(WorldData::OnUnlock, [&](int id) { unlocked.push_back(id); });

  // Starts as true so that the first check proves Unlock wrote false into it.
  bool success = true;
  // One coin short of the price. A refused purchase must leave the coins, the flag and the
  // subscribers untouched.
  Manager::Coins().SetValue(1999);
  second.Unlock(success);
  EXPECT_FALSE(success);
  EXPECT_EQ(Manager::Coins().Value(), 1999);
  EXPECT_FALSE(second.Unlocked());
  EXPECT_TRUE(unlocked.empty());

  // Exactly the price is enough, and 2000 - 2000 leaves 0 coins.
  Manager::Coins().SetValue(2000);
  second.Unlock(success);
  EXPECT_TRUE(success);
  EXPECT_EQ(Manager::Coins().Value(), 0);
  EXPECT_TRUE(second.Unlocked());
  EXPECT_EQ(engine::PlayerPrefs::GetString("world_unlocked_2"), "True");
  EXPECT_EQ(unlocked, std::vector<int>{2});
}

// [SECTION] Vehicle records

TEST_F(ConfigTest, VehicleFlagsAnnounceChangesOnceAndMarkTheRecordChanged) {
  VehiclesConfig::SetInstance(state_test::MakeVehicles());
  auto& units = VehiclesConfig::Instance().units;
  VehicleData& car = *units[0];  // default type
  VehicleData& van = *units[1];  // level 2
  std::vector<int> unlocks, refuels, shows;
  int changes = 0;
  state_test::Subscribed onUnlock(VehicleData::OnUnlock, [&](int id) { unlocks.push_back(id); });
  state_test::Subscribed onRefuel(VehicleData::OnRefuel, [&](int id) { refuels.push_back(id); });
  state_test::Subscribed onShow(VehicleData::OnShow, [&](int id) { shows.push_back(id); });
  state_test::Subscribed onChange(VehicleData::OnChange, [&] { ++changes; });

  EXPECT_TRUE(car.Unlocked());  // without any stored flag
  EXPECT_FALSE(engine::PlayerPrefs::HasKey("vehicle_unlocked_car"));
  EXPECT_FALSE(van.Unlocked());

  // The second call finds the flag already set, so it raises no event. The first one also marks
  // the van as changed and makes it the most recently changed record.
  van.SetRefueled(true);
  van.SetRefueled(true);
  EXPECT_EQ(refuels, std::vector<int>{2});
  EXPECT_TRUE(van.Changed());
  EXPECT_EQ(VehicleData::recentlyChangedData, &van);

  // A default type reads unlocked already, yet setting it stores the flag and announces it once.
  car.SetUnlocked(true);
  car.SetUnlocked(true);
  EXPECT_EQ(unlocks, std::vector<int>{1});
  EXPECT_EQ(engine::PlayerPrefs::GetString("vehicle_unlocked_car"), "True");
  EXPECT_EQ(VehicleData::recentlyChangedData, &car);
  // One change comes from refuelling the van and one from unlocking the car; the repeated calls
  // add none.
  EXPECT_EQ(changes, 2);

  // Seeing the list clears the mark and reports the showing every time.
  car.SetChanged(false);
  car.SetChanged(false);
  EXPECT_FALSE(car.Changed());
  EXPECT_EQ(shows, (std::vector<int>{1, 1}));
}

TEST_F(ConfigTest, RandomPaintComesFromThePalette) {
  VehiclesConfig::SetInstance(state_test::MakeVehicles());
  const auto& config = VehiclesConfig::Instance();
  std::set<std::pair<float, float>> seen;
  // The colours drawn must be exactly the two in the palette, so 200 draws have to hit both. With
  // even odds, the chance of missing one is 2 / 2^200, too small to make the test flaky.
  for (int i = 0; i < 200; ++i) {
    const glm::vec4 c = config.GetRandomColor();
    seen.insert({c.r, c.g});
  }
  EXPECT_EQ(seen, (std::set<std::pair<float, float>>{{1, 0}, {0, 1}}));
}

// [SECTION] Average

TEST_F(ConfigTest, AverageIsTheMeanOfTheLastSamples) {
  Average average("avg", 5);
  // With no samples there is nothing to divide by, so the value is the largest float and not 0.
  EXPECT_EQ(average.Value(), std::numeric_limits<float>::max());
  average.Add(2);
  average.Add(4);
  EXPECT_EQ(average.Value(), 3.0f);
  for (float x : {3.0f, 4.0f, 5.0f, 6.0f, 7.0f})
    average.Add(x);  // samples 2, 4, 3…7: the last five are 3…7
  // (3 + 4 + 5 + 6 + 7) / 5 = 5.
  EXPECT_EQ(average.Value(), 5.0f);
  EXPECT_EQ(engine::PlayerPrefs::GetInt("avg_count"), 5);
  // The index is the slot the next sample goes to. 2 and 4 took slots 0 and 1, then 3, 4 and 5
  // took slots 2 to 4, and 6 and 7 wrapped round over slots 0 and 1. After seven samples it stands
  // at 7 mod 5 = 2.
  EXPECT_EQ(engine::PlayerPrefs::GetInt("avg_index"), 2);
  // A second holder over the same keys reads the same samples back.
  EXPECT_EQ(Average("avg", 5).Value(), 5.0f);
}

TEST_F(ConfigTest, AverageStaysInsideItsSlotsWhenTheStoredCountOrIndexIsOutOfRange) {
  // Neither number fits five slots. Used as they are, the count would reach past avg_4 and the
  // index would name a negative slot.
  engine::PlayerPrefs::SetInt("avg_count", 9);
  engine::PlayerPrefs::SetInt("avg_index", -7);
  for (int i = 0; i < 5; ++i)
    engine::PlayerPrefs::SetFloat("avg_" + std::to_string(i), 2.0f);
  Average average("avg", 5);
  // With the count held to 5, the mean is 5 * 2 / 5 = 2.
  EXPECT_EQ(average.Value(), 2.0f);
  average.Add(12);  // slot 3 (-7 wrapped), count clamped to 5
  EXPECT_EQ(engine::PlayerPrefs::GetFloat("avg_3"), 12.0f);
  // Four slots still hold 2 and one holds 12, so the mean is (4 * 2 + 12) / 5 = 4.
  EXPECT_EQ(average.Value(), 4.0f);
}

}  // namespace
