/*
 * Checks how JSON text becomes a tree of entries addressed by slash-separated paths, and how typed
 * nodes are filled from its subtrees. Text goes in through LoadConfig, LoadFromText or Patch, is
 * looked up as text values, and reaches node fields through ReadFields. A property holder or node
 * fetched before a change must be the same object afterwards, with its events raised for the
 * change. Bad input has to leave earlier values or field defaults standing, and the captured
 * console shows what was reported.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "engine/Application.h"
#include "framework/core/Config.h"
#include "framework/core/ConfigNodes.h"
#include "framework/core/Core.h"
#include "framework/logging/LoggerConfigurator.h"
#include "tests/framework/Capture.h"

namespace {

using framework::core::Config;
using framework::core::ConfigNode;
using framework::core::ConfigReader;
using framework::core::PropertyTree;
using framework_tests::ConsoleCapture;
using testing::ElementsAre;
using testing::StartsWith;

// Shared by several tests, so a change here shifts their expected values. "numbers" has no
// "unsignedValue", which lets a test see a default survive, and its "nothing" entry is null.
constexpr const char* kSample = R"({
  "servicesFacade": {
    "initializeCoreAutomatically": true,
    "servicesConfig": {"assetsServiceType": "framework.assets.AssetsService"},
    "ignoredInitializationFailureTypes": ["a.B", "c.D"]
  },
  "diagnostics": {"throwExceptions": false},
  "numbers": {"whole": 12, "half": 0.5, "nothing": null, "text": "hi", "flag": true},
  "list": [1, {"name": "x"}, "three"]
})";

// A node with one field of each kind.
struct Sample : ConfigNode {
  // The defaults here differ from what kSample holds (-1 against 12, false against true), so a
  // field that was not read shows up in a comparison.
  int whole = -1;
  double half = -1;
  std::string text = "default";
  bool flag = false;
  std::uint32_t unsignedValue = 7;
  // Counts runs of ReadFields. A node that was just created and filled stands at 1.
  int reads = 0;

 protected:
  // The order of these reads is also the order in which warnings about bad values appear, and
  // ValuesOfTheWrongFormKeepTheirDefaultsWithAWarning compares them in that order.
  void ReadFields(const ConfigReader& reader) override {
    reader.Read("whole", whole);
    reader.Read("half", half);
    reader.Read("text", text);
    reader.Read("flag", flag);
    reader.Read("unsignedValue", unsignedValue);
    ++reads;
  }
};

// [SECTION] Loading

struct LoadCase {
  const char* name;
  std::optional<std::string> file;  // none: no file at all
  // One prefix for each expected error, in the order reported. The number of errors must match
  // exactly, while the text after a prefix is free, because the parser's own wording follows
  // there.
  std::vector<std::string> errorPrefixes;
};

// GoogleTest finds this through the argument's namespace and uses it to print the parameter, so a
// failing case shows its name instead of raw bytes.
void PrintTo(const LoadCase& c, std::ostream* os) {
  *os << c.name;
}

class ConfigLoading : public testing::TestWithParam<LoadCase> {};

// Builds arrays nested inside each other: Deep(2) gives "[[]]". The count must not be negative,
// since it becomes an unsigned string length.
std::string Deep(int levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

// Each malformed file gives two errors, a general one and then the details, while a missing file
// gives just one. NestedTooDeep uses 100000 levels against the limit of 64 named in its message.
// Binary passes the length 4 explicitly because its text holds a zero byte, at which a plain C
// string would end.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigLoading,
    testing::Values(LoadCase{"Missing", std::nullopt, {"Local config not found"}},
                    LoadCase{"NotJson",
                             "{\"servicesFacade\": {",
                             {"Corrupted config file. Check config.json.",
                              "Json deserialization exception.\n[json.exception.parse_error"}},
                    LoadCase{"NotAnObject",
                             "[1, 2]",
                             {"Corrupted config file. Check config.json.",
                              "Json deserialization exception.\nThe configuration must be a JSON object."}},
                    LoadCase{"NestedTooDeep",
                             "{\"a\": " + Deep(100000) + "}",
                             {"Corrupted config file. Check config.json.",
                              "Json deserialization exception.\nthe JSON nests deeper than 64 levels"}},
                    LoadCase{
                        "Binary",
                        std::string("\xff\xfe\x00\x01", 4),
                        {"Corrupted config file. Check config.json.", "Json deserialization exception.\n"}}),
    [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST_P(ConfigLoading, ReportsTheProblemAndLeavesDefaults) {
  // The process id keeps test processes that run at the same time out of each other's directory.
  // Cases run in one process share the path.
  const auto dir = std::filesystem::temp_directory_path() / ("roadside-config-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "Core");
  // The temporary stream is closed at the end of this statement, so the whole file is on disk
  // before LoadConfig looks for it. Binary mode keeps the bytes as given. Without a file the
  // "Core" directory still exists but is empty.
  if (GetParam().file) std::ofstream(dir / "Core" / "config.json", std::ios::binary) << *GetParam().file;
  engine::Application::SetResourcesPath(dir);
  // Capturing starts after the set-up and just before the load, so the errors counted below come
  // from LoadConfig.
  ConsoleCapture console;

  EXPECT_FALSE(framework::core::Core::LoadConfig());
  const auto errors = console.Texts(engine::LogType::Error);
  // An ASSERT, because the loop below uses the index of an error to reach into errorPrefixes and
  // would run past its end if there were more errors than prefixes.
  ASSERT_EQ(errors.size(), GetParam().errorPrefixes.size());
  for (std::size_t i = 0; i < errors.size(); ++i)
    EXPECT_THAT(errors[i], StartsWith(GetParam().errorPrefixes[i]));
  EXPECT_TRUE(framework::core::Core::Config().Entries().empty());
  // With no tree loaded there is no subtree to read, so the caller gets a null pointer and not a
  // node full of defaults.
  EXPECT_EQ(
      framework::core::Core::Config().GetDeserializedPropertyTree<framework::core::ServicesFacadeConfig>(
          "servicesFacade"),
      nullptr);
  std::filesystem::remove_all(dir);
}

// Text that cannot be parsed must be rejected without clearing or half replacing the tree that is
// already there.
TEST(Config, ACorruptReloadKeepsWhatWasLoaded) {
  Config config;
  ASSERT_TRUE(config.LoadFromText(kSample));
  ConsoleCapture console;
  EXPECT_FALSE(config.LoadFromText("{oops"));
  EXPECT_EQ(config.GetValue("numbers/text"), "hi");
}

// [SECTION] The tree

TEST(Config, JsonBecomesRecordsListsAndTextValues) {
  Config config;
  ASSERT_TRUE(config.LoadFromText(kSample));
  EXPECT_EQ(config.GetValue("numbers/whole"), "12");
  EXPECT_EQ(config.GetValue("numbers/half"), "0.5");
  EXPECT_EQ(config.GetValue("numbers/flag"), "true");
  EXPECT_EQ(config.GetValue("numbers/text"), "hi");
  // A JSON null leaves no entry at all, so it reads the same as a key that was never written.
  EXPECT_FALSE(config.ContainsKey("numbers/nothing"));
  auto list = config.GetPropertyTree("list");
  ASSERT_TRUE(list);
  // List elements become entries named by their position, "0", "1" and "2". The sequential layout
  // tells such a tree apart from a record like "numbers".
  EXPECT_TRUE(list->HasSequentialLayout());
  EXPECT_EQ(config.GetValue("list/0"), "1");
  EXPECT_EQ(config.GetValue("list/1/name"), "x");
  EXPECT_EQ(config.GetValue("list/2"), "three");
  EXPECT_FALSE(config.GetPropertyTree("numbers")->HasSequentialLayout());
}

TEST(PropertyTree, PathsAddressNestedEntriesAndRejectMalformedOnes) {
  PropertyTree tree;
  // Counts changes as the root sees them, although they happen deeper down. Refused calls must not
  // raise the event, or the total of 4 at the end would be exceeded.
  int changes = 0;
  tree.ObjectChanged.Add([&] { ++changes; });

  EXPECT_TRUE(tree.AddProperty("a/b/c", "1"));  // creates a and a/b on the way
  EXPECT_TRUE(tree.ContainsPropertyTreeKey("a/b"));
  EXPECT_TRUE(tree.ContainsPropertyKey("a/b/c"));
  EXPECT_FALSE(tree.AddProperty("a/b/c", "2"));    // taken
  EXPECT_FALSE(tree.AddProperty("a/b/c/d", "x"));  // runs through a property
  EXPECT_TRUE(tree.AddOrUpdateProperty("a/b/c", "2"));
  EXPECT_FALSE(tree.AddOrUpdateProperty("a/b", "x"));  // a tree lives there
  EXPECT_EQ(tree.GetValue("a/b/c"), "2");
  // An empty path, or one with an empty part at the start, middle or end, is refused for adding
  // and for lookup alike.
  for (const char* bad : {"", "/a", "a/", "a//b", "/"}) {
    EXPECT_FALSE(tree.AddProperty(bad, "x")) << bad;
    EXPECT_FALSE(tree.ContainsKey(bad)) << bad;
  }
  EXPECT_EQ(tree.Entries().size(), 1u);  // the malformed paths created nothing

  EXPECT_FALSE(tree.RemovePropertyTree("a/b/c"));  // a property, not a tree
  // Removing the last property leaves its parents "a" and "a/b" in place, which is why "a" can
  // still be removed as a tree on the next line.
  EXPECT_TRUE(tree.RemoveProperty("a/b/c"));
  EXPECT_TRUE(tree.RemovePropertyTree("a"));
  EXPECT_TRUE(tree.Entries().empty());
  EXPECT_EQ(changes, 4);  // add, update, two removals: each once, as seen from the root
}

TEST(PropertyTree, UpdateMergesRecordsReplacesListsAndKeepsValueHolders) {
  Config config;
  ASSERT_TRUE(config.LoadFromText(R"({"s": {"url": "http://old", "keep": "k", "list": [1, 2, 3]}})"));
  // Fetched before the patch, so that the comparison below can tell an updated holder from a
  // replaced one.
  auto url = config.GetProperty("s/url");
  std::vector<std::string> seen;
  // This event passes the old value along with the new one, so the single entry in seen proves
  // both, and that it was raised once.
  url->ValueChangedFrom.Add(
      [&](const std::string& from, const std::string& to) { seen.push_back(from + ">" + to); });

  config.Patch(nlohmann::json::parse(R"({"s": {"url": "http://new", "list": [9], "added": "a"}})"));
  EXPECT_EQ(config.GetProperty("s/url"), url);  // same holder, so followers keep following
  EXPECT_THAT(seen, ElementsAre("http://old>http://new"));
  EXPECT_EQ(config.GetValue("s/keep"), "k");
  EXPECT_EQ(config.GetValue("s/added"), "a");
  // Lists are replaced as a whole. Merging [9] into [1, 2, 3] by position would have left 9, 2 and
  // 3, which is three entries instead of one.
  EXPECT_EQ(config.GetPropertyTree("s/list")->Entries().size(), 1u);
  EXPECT_EQ(config.GetValue("s/list/0"), "9");
}

// Large trees (a translation file's texts) are found by name through an index; it must keep up with
// every way entries come and go, and the order of entries stays the order they were added.
// (Not "k" + std::to_string(i): GCC 12 warns wrongly about that concatenation.)
std::string Numbered(std::string prefix, int i) {
  prefix += std::to_string(i);
  return prefix;
}

TEST(PropertyTree, ALargeTreeFindsEveryNameThroughAddsRemovalsMergesAndReloads) {
  Config config;
  for (int i = 0; i < 200; ++i)
    ASSERT_TRUE(config.AddProperty("t/" + Numbered("k", i), std::to_string(i)));
  // Held through the edits below, so that they are seen in this same tree object without fetching
  // it again.
  auto tree = config.GetPropertyTree("t");
  // Probes positions 0, 37, 74, 111, 148 and 185, spread over the whole tree.
  for (int i = 0; i < 200; i += 37)
    EXPECT_EQ(config.GetValue("t/" + Numbered("k", i)), std::to_string(i));

  // Removing shifts everything after it; the removed name can come back, at the end.
  EXPECT_TRUE(config.RemoveProperty("t/k10"));
  EXPECT_FALSE(config.ContainsKey("t/k10"));
  // "k11" and "k199" sat behind the removed entry and moved one place forward, so an index that
  // still held their old positions would miss them.
  EXPECT_EQ(config.GetValue("t/k11"), "11");
  EXPECT_EQ(config.GetValue("t/k199"), "199");
  EXPECT_TRUE(config.AddProperty("t/k10", "back"));
  EXPECT_FALSE(config.AddProperty("t/k10", "twice"));
  EXPECT_EQ(tree->Entries().back().name, "k10");
  // "k10" was at position 10. Once it is gone "k11" takes that place, and keeps it because the new
  // "k10" was added at the end.
  EXPECT_EQ(tree->Entries()[10].name, "k11");

  // A value that becomes a subtree in a merge moves to the end; the rest stay where they were.
  config.Patch(nlohmann::json::parse(R"({"t": {"k5": {"inner": "x"}, "new": "n"}})"));
  EXPECT_EQ(config.GetValue("t/k5/inner"), "x");
  EXPECT_EQ(config.GetValue("t/k6"), "6");
  EXPECT_EQ(config.GetValue("t/new"), "n");
  // "k5" held position 5 until it became a subtree and moved to the end, so "k6" is there now.
  EXPECT_EQ(tree->Entries()[5].name, "k6");
  EXPECT_TRUE(config.RemovePropertyTree("t/k5"));
  // "new" was added in the same patch as the moved "k5" and must still be found once that subtree
  // is removed.
  EXPECT_EQ(config.GetValue("t/new"), "n");

  // A reload that reorders and drops entries keeps the holders of those that stay.
  auto holder = config.GetProperty("t/k150");
  // Holds "k100" to "k199" with values "r100" to "r199". Whatever else the tree has, such as "k0"
  // to "k99" and "new", is absent here and must be dropped by the reload.
  nlohmann::json reloaded = nlohmann::json::object();
  for (int i = 199; i >= 100; --i)
    reloaded["t"][Numbered("k", i)] = Numbered("r", i);
  ASSERT_TRUE(config.LoadFromText(reloaded.dump()));
  EXPECT_EQ(config.GetProperty("t/k150"), holder);
  EXPECT_EQ(holder->Value(), "r150");
  EXPECT_FALSE(config.ContainsKey("t/k5"));
  EXPECT_FALSE(config.ContainsKey("t/k99"));
  // Runs from 100 to 199 in steps of 9, so the first and the last remaining entry are both
  // checked.
  for (int i = 100; i < 200; i += 9)
    EXPECT_EQ(config.GetValue("t/" + Numbered("k", i)), Numbered("r", i));
  // Exactly the 100 reloaded names, so nothing from before the reload lingers.
  EXPECT_EQ(config.GetPropertyTree("t")->Entries().size(), 100u);
}

TEST(Config, AReloadKeepsTheHoldersOfValuesThatStayAndDropsTheRest) {
  Config config;
  ASSERT_TRUE(config.LoadFromText(R"({"s": {"url": "http://old", "gone": "g"}, "t": {"x": "1"}})"));
  auto url = config.GetProperty("s/url");
  std::vector<std::string> seen;
  // The handler reads "t/y", which exists only in the second text and in a different subtree. If
  // the event were raised while "s" was still being filled, that value would not be there yet.
  url->ValueChanged.Add(
      [&](const std::string& value) { seen.push_back(value + " in " + config.GetValue("t/y")); });
  ASSERT_TRUE(config.LoadFromText(R"({"s": {"url": "http://new"}, "t": {"y": "2"}})"));
  EXPECT_EQ(config.GetProperty("s/url"), url);
  EXPECT_THAT(seen, ElementsAre("http://new in 2"));  // told once the whole tree is in place
  EXPECT_FALSE(config.ContainsKey("s/gone"));
  EXPECT_FALSE(config.ContainsKey("t/x"));
}

// [SECTION] Deserialized nodes

TEST(Config, NodesAreReadByFieldNameAndKeptPerKeyWhileAlive) {
  Config config;
  ASSERT_TRUE(config.LoadFromText(kSample));
  auto first = config.GetDeserializedPropertyTree<Sample>("numbers");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Key(), "numbers");
  EXPECT_EQ(first->whole, 12);
  EXPECT_DOUBLE_EQ(first->half, 0.5);
  EXPECT_EQ(first->text, "hi");
  EXPECT_TRUE(first->flag);
  EXPECT_EQ(first->unsignedValue, 7u);  // absent: default kept

  // Asking again for the same key gives back the same object as long as someone holds it, so
  // holders of one key see the same fields.
  EXPECT_EQ(config.GetDeserializedPropertyTree<Sample>("numbers"), first);
  EXPECT_EQ(config.GetDeserializedPropertyTree<Sample>("absent"), nullptr);
  EXPECT_EQ(config.GetDeserializedPropertyTree<Sample>("numbers/whole"), nullptr);  // a value, not a subtree

  std::weak_ptr<Sample> weak = first;
  // Drops the last strong reference. The pointers returned for the comparisons above were
  // temporaries and are already gone.
  first.reset();
  EXPECT_TRUE(weak.expired());  // remembered weakly: nobody holds it, so it is gone
  // A count of 1 shows a new node that was read once, not the old one read again.
  EXPECT_EQ(config.GetDeserializedPropertyTree<Sample>("numbers")->reads, 1);
}

TEST(Config, NodesAreUpdatedInPlaceWhenTheirSubtreeChanges) {
  Config config;
  ASSERT_TRUE(config.LoadFromText(kSample));
  auto node = config.GetDeserializedPropertyTree<Sample>("numbers");
  int updates = 0;
  // The node is filled before the handler is attached, so updates counts later changes and not the
  // first read.
  node->UpdatedExternally.Add([&] { ++updates; });

  config.AddOrUpdateProperty("diagnostics/throwExceptions", "true");  // elsewhere: no update
  EXPECT_EQ(updates, 0);
  config.AddOrUpdateProperty("numbers/whole", "13");
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(node->whole, 13);
  // The patch names two fields and changes one, as "whole" is already 13. However many fields it
  // carries, the node is told once for the whole patch.
  config.Patch(nlohmann::json::parse(R"({"numbers": {"text": "patched", "whole": 13}})"));
  EXPECT_EQ(updates, 2);
  EXPECT_EQ(node->text, "patched");
  // A full reload also counts as one update, although it changes "whole" and drops the other
  // entries of "numbers".
  ASSERT_TRUE(config.LoadFromText(R"({"numbers": {"whole": 14}})"));
  EXPECT_EQ(updates, 3);
  EXPECT_EQ(node->whole, 14);
  // The same object is still handed out after a property change, a patch and a reload, since node
  // has kept it alive throughout.
  EXPECT_EQ(config.GetDeserializedPropertyTree<Sample>("numbers"), node);
}

// Each field is judged alone, so one bad value does not stop the others from being read. Negative
// text for an unsigned field is refused instead of wrapping round to a huge number. "half" is
// absent from the text, which gives no warning.
TEST(Config, ValuesOfTheWrongFormKeepTheirDefaultsWithAWarning) {
  Config config;
  ASSERT_TRUE(config.LoadFromText(
      R"({"n": {"whole": "twelve", "flag": "yes", "text": {"nested": 1}, "unsignedValue": -3}})"));
  // Created between the load and the first read, so the warnings are those of filling the node.
  ConsoleCapture console;
  auto node = config.GetDeserializedPropertyTree<Sample>("n");
  EXPECT_EQ(node->whole, -1);
  EXPECT_EQ(node->text, "default");
  EXPECT_FALSE(node->flag);
  EXPECT_EQ(node->unsignedValue, 7u);
  EXPECT_THAT(
      console.Texts(engine::LogType::Warning),
      ElementsAre("Config value 'n/whole' is not a valid whole number: 'twelve'. The default is used.",
                  "Config value 'n/text' should be a single value. The default is used.",
                  "Config value 'n/flag' is not a valid boolean: 'yes'. The default is used.",
                  "Config value 'n/unsignedValue' is not a valid whole number: '-3'. The default is used."));
}

// A float field takes what a float can hold; a larger number keeps the default rather than becoming
// an infinity.
struct FloatSample : ConfigNode {
  // The default 2.0 differs from both configured values, so a kept default and a value that was
  // read cannot be confused.
  float scale = 2.0f;
  float tiny = 2.0f;

 protected:
  void ReadFields(const ConfigReader& reader) override {
    reader.Read("scale", scale);
    reader.Read("tiny", tiny);
  }
};

TEST(Config, AFloatBeyondTheFloatRangeKeepsItsDefaultWithAWarning) {
  Config config;
  // 1e300 fits a double but lies far beyond the largest float, about 3.4e38. 0.25 is exact in
  // binary, so it can be compared with plain equality below.
  ASSERT_TRUE(config.LoadFromText(R"({"n": {"scale": 1e300, "tiny": 0.25}})"));
  ConsoleCapture console;
  auto node = config.GetDeserializedPropertyTree<FloatSample>("n");
  EXPECT_EQ(node->scale, 2.0f);
  EXPECT_EQ(node->tiny, 0.25f);
  // One warning for two fields: "scale" is reported and "tiny" is not.
  EXPECT_EQ(console.Texts(engine::LogType::Warning).size(), 1u);
}

TEST(Config, FrameworkNodesReadTheirFields) {
  Config config;
  ASSERT_TRUE(config.LoadFromText(kSample));
  auto facade = config.GetDeserializedPropertyTree<framework::core::ServicesFacadeConfig>("servicesFacade");
  ASSERT_TRUE(facade);
  EXPECT_TRUE(facade->initializeCoreAutomatically);
  // servicesConfig is an object inside the facade's object, so this checks that a nested node is
  // filled together with its parent.
  EXPECT_EQ(facade->servicesConfig.assetsServiceType, "framework.assets.AssetsService");
  EXPECT_THAT(facade->ignoredInitializationFailureTypes, ElementsAre("a.B", "c.D"));
  auto diagnostics = config.GetDeserializedPropertyTree<framework::core::DiagnosticsConfig>("diagnostics");
  EXPECT_FALSE(diagnostics->throwExceptions);
}

// Reads the configuration file from the content directory instead of a sample, so an edit to that
// file can make this test fail.
TEST(Config, TheShippedConfigurationLoadsCleanly) {
  std::ifstream in(std::string(ROADSIDE_CONTENT_DIR) + "/resources/Core/config.json");
  std::stringstream text;
  text << in.rdbuf();
  Config config;
  // In place before the load and the three node reads, so a warning from any of these steps
  // reaches the check for an empty console at the end.
  ConsoleCapture console;
  ASSERT_TRUE(config.LoadFromText(text.str()));
  auto facade = config.GetDeserializedPropertyTree<framework::core::ServicesFacadeConfig>("servicesFacade");
  auto diagnostics = config.GetDeserializedPropertyTree<framework::core::DiagnosticsConfig>("diagnostics");
  auto logger = config.GetDeserializedPropertyTree<framework::logging::LoggerOutputConfig>("logger");
  ASSERT_TRUE(facade && diagnostics && logger);
  EXPECT_TRUE(facade->initializeCoreAutomatically);
  EXPECT_FALSE(diagnostics->throwExceptions);
  // The console shows warnings and errors; the log file keeps everything.
  EXPECT_EQ(logger->OutputProviderType(), "framework.logging.TerminalOutput");
  // Compared for equality, so the filter must hold both severities and no others.
  EXPECT_EQ(logger->TypeFilter(),
            framework::logging::Severity::Warning | framework::logging::Severity::Error);
  const auto more = logger->AdditionalOutputs();
  ASSERT_EQ(more.size(), 1u);
  EXPECT_EQ(more[0].outputType, "framework.logging.FileOutput");
  EXPECT_EQ(more[0].typeFilter, framework::logging::Severity::All);
  EXPECT_TRUE(console.Lines().empty());
}

}  // namespace
