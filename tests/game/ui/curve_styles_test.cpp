// Hermite curves and the designer values that drive the interface's motion.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "game/state/Curve.h"
#include "game/ui/toolkit/UiStyles.h"
#include "tests/support/Harness.h"

using game::state::Curve;
using game::state::Keyframe;
using game::ui::UiStyles;

namespace {

// Keyframe lists read time, value, in-tangent, out-tangent, and tangents left out are flat. So {0,
// 0, 0, 4} leaves its key with slope 4.
struct CurveCase {
  const char* name;
  std::vector<Keyframe> keys;
  float time;
  float expect;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// CurveCase. A failing case then prints its name instead of raw bytes.
void PrintTo(const CurveCase& c, std::ostream* os) {
  *os << c.name;
}

class CurveEvaluate : public ::testing::TestWithParam<CurveCase> {};

TEST_P(CurveEvaluate, MatchesHermiteInterpolation) {
  const CurveCase& c = GetParam();
  // TangentsScaleWithSpan traced: time 0.5 on a span of 2 gives s = 0.25, the out-tangent weight
  // is 0.015625 − 0.125 + 0.25 = 0.140625, and times span 2 and slope 2 that is 0.5625. Without
  // the span factor it would come out as half that.
  EXPECT_NEAR(Curve(c.keys).Evaluate(c.time), c.expect, 1e-5f);
}

// h(s) = (2s³ − 3s² + 1)·v0 + (s³ − 2s² + s)·span·out0 + (−2s³ + 3s²)·v1 + (s³ − s²)·span·in1
INSTANTIATE_TEST_SUITE_P(
    Cases, CurveEvaluate,
    ::testing::Values(CurveCase{"NoKeysIsZero", {}, 0.5f, 0}, CurveCase{"OneKeyIsFlat", {{0.3f, 2}}, 0.9f, 2},
                      CurveCase{"FlatTangentsEaseInOut", {{0, 0}, {1, 1}}, 0.25f, 0.15625f},
                      CurveCase{"FlatTangentsMidpoint", {{0, 0}, {1, 1}}, 0.5f, 0.5f},
                      CurveCase{"UnitTangentsAreLinear", {{0, 0, 1, 1}, {1, 1, 1, 1}}, 0.3f, 0.3f},
                      CurveCase{"OutTangentOvershoots", {{0, 0, 0, 4}, {1, 0}}, 0.25f, 0.5625f},
                      CurveCase{"TangentsScaleWithSpan", {{0, 0, 0, 2}, {2, 0}}, 0.5f, 0.5625f},
                      CurveCase{"HoldsBeforeFirstKey", {{0.2f, 3}, {1, 5}}, -1.0f, 3},
                      CurveCase{"HoldsAfterLastKey", {{0, 3}, {1, 5}}, 7.0f, 5},
                      CurveCase{"HitsInnerKeyExactly", {{0, 0}, {0.4f, 1}, {1, -1}}, 0.4f, 1},
                      CurveCase{"KeysAreSortedFirst", {{1, 1}, {0, 0}}, 0.5f, 0.5f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Curve, ReadsKeysFromJsonWithFlatDefaults) {
  // The keys are given in reverse order, so the index checks below also prove that reading from
  // JSON sorts by time.
  const auto j =
      nlohmann::json::parse(R"([{"time": 1, "value": 2, "inTangent": -3}, {"time": 0, "value": 1}])");
  const Curve c = j.get<Curve>();
  ASSERT_EQ(c.Keys().size(), 2u);
  EXPECT_EQ(c.Keys()[0].time, 0);
  EXPECT_EQ(c.Keys()[1].inTangent, -3);
  EXPECT_EQ(c.Keys()[1].outTangent, 0);
  // Tangents may be left out, but a key without a time is an error and not a key at zero.
  EXPECT_THROW(nlohmann::json::parse(R"([{"value": 1}])").get<Curve>(), nlohmann::json::exception);
}

// The shipped designer values: every animation must start and end at rest, or a looping pop would
// jump on every repeat and a finished one would leave its object resized.
class ShippedStyles : public ::testing::Test {
 protected:
  void SetUp() override { engine::Application::SetResourcesPath(ROADSIDE_CONTENT_DIR "/resources"); }
  // Reads the same resource as raw JSON, so the loops below take their names from the data and a
  // newly added entry is covered without touching the tests.
  nlohmann::json Resource() {
    return nlohmann::json::parse(*engine::Application::LoadResource(UiStyles::kResource));
  }
};

TEST_F(ShippedStyles, EveryCurveStartsAndEndsAtRest) {
  // Kept in a named local because items() only refers to the JSON it walks; looping over a
  // temporary would leave it dangling.
  const auto root = Resource();
  // With no curves at all the loop would pass without checking anything.
  ASSERT_FALSE(root.at("curves").empty());
  for (auto& [name, value] : root.at("curves").items()) {
    const Curve& c = UiStyles::GetCurve(name);
    // Has to be fatal: front() and back() on an empty key list are undefined behaviour.
    ASSERT_FALSE(c.Empty()) << name;
    EXPECT_EQ(c.Keys().front().time, 0) << name;
    EXPECT_EQ(c.Keys().back().time, 1) << name;
    EXPECT_NEAR(c.Evaluate(0), 0, 1e-6) << name;
    EXPECT_NEAR(c.Evaluate(1), 0, 1e-6) << name;
    float peak = 0;
    // Samples 101 points, 0.00 to 1.00, and compares magnitudes, so a curve that swings mostly
    // negative counts as movement too.
    for (int i = 0; i <= 100; ++i)
      peak = std::max(peak, std::abs(c.Evaluate(i / 100.0f)));
    EXPECT_GT(peak, 0.5f) << name << " barely moves";
  }
}

TEST_F(ShippedStyles, PopsAndPanelsHaveUsableValues) {
  const auto root = Resource();
  for (auto& [name, value] : root.at("pops").items()) {
    const auto& pop = UiStyles::GetPop(name);
    EXPECT_FALSE(pop.popCurve.Empty()) << name;
    EXPECT_GT(pop.popAmplitude, 0) << name;
    EXPECT_GT(pop.popDuration, 0) << name;
    // An interval counts from the start of the previous pop, so a repeating pop has to end before
    // the next begins: interval 0.5 with duration 0.3 leaves 0.2 s of rest. Zero or less passes
    // because nothing repeats.
    EXPECT_TRUE(pop.popInterval <= 0 || pop.popInterval > pop.popDuration) << name << " overlaps itself";
  }
  for (auto& [name, value] : root.at("panels").items()) {
    const float d = UiStyles::PanelDuration(name);
    EXPECT_GT(d, 0) << name;
    EXPECT_LT(d, 0.5f) << name << " is sluggish";
  }
  // Holds if the file has no "default" entry or gives one equal to the constant, so the two cannot
  // drift apart.
  EXPECT_EQ(UiStyles::PanelDuration("default"), UiStyles::kDefaultPanelDuration);
}

// Points the resource root at an empty temporary folder and collects log lines. A test writes its
// file, or leaves it out, and then calls Reload before asking for values.
class BrokenStyles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's folder.
    dir_ = std::filesystem::temp_directory_path() / ("ui-styles-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "UI");
    engine::Application::SetResourcesPath(dir_);
    engine::Debug::SetSink([this](engine::LogType type, std::string_view line) {
      // Plain Log lines are dropped, so Logged() matches warnings and worse. The view is copied
      // into a string because it need not outlive the call.
      if (type != engine::LogType::Log) lines_.emplace_back(line);
    });
  }
  void TearDown() override {
    // The sink captures this fixture, so it must be gone before the fixture is destroyed.
    engine::Debug::SetSink({});
    std::filesystem::remove_all(dir_);
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before Reload
  // reads it.
  void Write(const std::string& text) { std::ofstream(dir_ / "UI" / "Animations.json") << text; }
  bool Logged(const std::string& part) const {
    for (auto& l : lines_)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  std::filesystem::path dir_;
  std::vector<std::string> lines_;
};

TEST_F(BrokenStyles, MissingFileLeavesMotionAtRestWithALogLine) {
  UiStyles::Reload();
  EXPECT_TRUE(Logged("is missing"));
  EXPECT_EQ(UiStyles::GetPop("badge").popAmplitude, 0);
  EXPECT_TRUE(UiStyles::GetCurve("wobble").Empty());
  EXPECT_EQ(UiStyles::PanelDuration("popup"), UiStyles::kDefaultPanelDuration);
}

TEST_F(BrokenStyles, DamagedFileIsRefusedWithALogLine) {
  // Cut off in the middle of an array, as a half-written file would be.
  Write("{\"curves\": [1, 2");
  UiStyles::Reload();
  EXPECT_TRUE(Logged("not a JSON object"));
  EXPECT_EQ(UiStyles::GetPop("badge").popAmplitude, 0);
}

// One entry fails by itself ("bad" has a key without a time), one through what it refers to
// ("dangling" uses "bad"), and two by type ("typo", "odd"). Their valid neighbours must still
// load.
TEST_F(BrokenStyles, BadEntryCostsOnlyItself) {
  Write(R"({
    "curves": {"up": [{"time": 0, "value": 0}, {"time": 1, "value": 1}], "bad": [{"value": 1}]},
    "pops": {"good": {"popCurve": "up", "popAmplitude": 0.2, "popDuration": 0.3},
             "dangling": {"popCurve": "bad", "popAmplitude": 0.2, "popDuration": 0.3},
             "typo": {"popCurve": "up", "popAmplitude": "big", "popDuration": 0.3}},
    "panels": {"popup": {"duration": 0.3}, "odd": {"duration": "slow"}}
  })");
  UiStyles::Reload();
  EXPECT_EQ(UiStyles::GetPop("good").popAmplitude, 0.2f);
  EXPECT_EQ(UiStyles::GetPop("dangling").popAmplitude, 0);
  EXPECT_EQ(UiStyles::GetPop("typo").popAmplitude, 0);
  EXPECT_EQ(UiStyles::PanelDuration("popup"), 0.3f);
  EXPECT_EQ(UiStyles::PanelDuration("odd"), UiStyles::kDefaultPanelDuration);
  EXPECT_TRUE(Logged("curves.bad ignored"));
  EXPECT_TRUE(Logged("pops.dangling ignored"));
  EXPECT_TRUE(Logged("pops.typo ignored"));
  EXPECT_TRUE(Logged("panels.odd ignored"));
  // A refused pop ends up unknown by name, which is a separate line from the one saying its entry
  // was ignored.
  EXPECT_TRUE(Logged("no pop named \"dangling\""));
}

}  // namespace
