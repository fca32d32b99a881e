/*
 * Pins down when Exceptions::Throw really throws and when it only reports to the console and to
 * WouldThrow listeners. The table-driven suite puts the global Exceptions state into one of four
 * setups, throws once and checks that exactly one of the two outcomes happened. A separate test
 * keeps hold of one PropertyTree and edits it, to show that later changes to the setting take
 * effect until Deinitialize.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "framework/core/Exceptions.h"
#include "tests/framework/Capture.h"

namespace {

using framework::core::Exceptions;
using framework::core::PropertyTree;
using framework_tests::ConsoleCapture;
using testing::ElementsAre;

enum class Setup { NotInitialized, NoTree, TreeWithoutSetting, Setting };

struct SettingCase {
  const char* name;
  Setup setup;
  // Read only with Setup::Setting; the other setups ignore it, so their rows leave it empty.
  const char* setting;
  bool raises;
};
void PrintTo(const SettingCase& c, std::ostream* os) {
  *os << c.name;
}

class SoftThrow : public testing::TestWithParam<SettingCase> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, SoftThrow,
    testing::Values(SettingCase{"TrueCapitalised", Setup::Setting, "True", true},
                    SettingCase{"TrueShouting", Setup::Setting, "TRUE", true},
                    SettingCase{"False", Setup::Setting, "false", false},
                    SettingCase{"Yes", Setup::Setting, "yes", false},
                    SettingCase{"NoTree", Setup::NoTree, "", true},
                    SettingCase{"TreeWithoutSetting", Setup::TreeWithoutSetting, "", false},
                    SettingCase{"BeforeInitialize", Setup::NotInitialized, "", false}),
    [](const testing::TestParamInfo<SettingCase>& info) { return std::string(info.param.name); });

TEST_P(SoftThrow, RaisesOrReports) {
  const auto& param = GetParam();
  auto tree = std::make_shared<PropertyTree>();
  // NotInitialized matches none of these three conditions, so in that row Throw runs without an
  // Initialize call from this test.
  if (param.setup == Setup::Setting) tree->AddProperty("throwExceptions", param.setting);
  if (param.setup == Setup::NoTree) Exceptions::Initialize(nullptr);
  if (param.setup == Setup::Setting || param.setup == Setup::TreeWithoutSetting) Exceptions::Initialize(tree);

  ConsoleCapture console;
  std::vector<std::string> heard;
  Exceptions::WouldThrow.Add([&](const std::exception& e) { heard.push_back(e.what()); });
  bool raised = false;
  try {
    // The handler below takes only std::invalid_argument, so an exception passed on as a plain
    // std::exception would escape and fail the test.
    Exceptions::Throw(std::invalid_argument("bad argument"));
  } catch (const std::invalid_argument& e) {
    raised = std::string(e.what()) == "bad argument";  // the caller gets the exception as thrown
  }
  EXPECT_EQ(raised, param.raises);
  if (param.raises) {
    EXPECT_TRUE(console.Lines().empty());
    EXPECT_TRUE(heard.empty());
  } else {
    EXPECT_THAT(console.Texts(engine::LogType::Error),
                ElementsAre("Exception has not been thrown! std::invalid_argument: bad argument"));
    EXPECT_THAT(heard, ElementsAre("bad argument"));
  }
}

TEST(SoftThrowSetting, IsFollowedWhenItChangesUntilDeinitialized) {
  auto tree = std::make_shared<PropertyTree>();
  tree->AddProperty("throwExceptions", "false");
  Exceptions::Initialize(tree);
  EXPECT_FALSE(Exceptions::ThrowExceptions());
  tree->AddOrUpdateProperty("throwExceptions", "true");
  EXPECT_TRUE(Exceptions::ThrowExceptions());
  EXPECT_THROW(Exceptions::Throw(std::runtime_error("x")), std::runtime_error);
  Exceptions::Deinitialize();
  // The tree still holds "true" at this point, so the answer comes from Deinitialize and not from
  // the setting.
  EXPECT_FALSE(Exceptions::ThrowExceptions());
  // "TRUE" raises while a tree is attached, as the TrueShouting row shows, so a false answer here
  // means that the tree is no longer followed.
  tree->AddOrUpdateProperty("throwExceptions", "TRUE");
  EXPECT_FALSE(Exceptions::ThrowExceptions());
}

}  // namespace
