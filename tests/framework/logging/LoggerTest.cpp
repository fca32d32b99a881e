/*
 * Drives the logger through its public calls and checks which messages come out, where, how often
 * and in what order. A test usually adds a TestConfig naming a recording output, logs something,
 * then compares what that output or the captured engine console received. The recording outputs
 * keep their messages in static storage, because the tests name them by type and do not hold the
 * objects the logger writes to; the fixture empties that storage before each test. Later tests
 * feed the same logger from the "logger" node of the core configuration, from the engine's console
 * and from worker threads. The last one checks how a category is derived from a call site.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "engine/Debug.h"
#include "framework/core/Core.h"
#include "framework/logging/Log.h"
#include "framework/logging/LoggerConfigurator.h"
#include "tests/framework/Capture.h"
#include "tests/framework/logging/fixtures/Fixtures.h"

namespace {

using framework::logging::CategoryConfig;
using framework::logging::ILoggerOutput;
using framework::logging::ILoggerOutputConfig;
using framework::logging::kDefaultSeverityMask;
using framework::logging::Log;
using framework::logging::Severity;
using framework_tests::ConsoleCapture;
using framework_tests::ConsoleLine;
using testing::ElementsAre;
using testing::IsEmpty;
namespace fixtures = tests::framework::logging::fixtures;

// [SECTION] Fixtures

struct Written {
  std::string text;
  Severity severity;
  // Lets ElementsAre compare whole entries, so a right text with a wrong severity still fails.
  bool operator==(const Written&) const = default;
};

// An output that remembers what it was given (from any thread).
class RecordingOutput : public ILoggerOutput {
 public:
  // The key for the output registry; a configuration picks this output by giving this string as
  // its provider type.
  static constexpr std::string_view TypeName = "test.RecordingOutput";
  // Counts constructions over the whole run and is not reset, so a test has to compare against a
  // value it read beforehand.
  RecordingOutput() { ++instances; }
  using ILoggerOutput::Log;
  // Worker threads log at the same time, hence the lock. The text is copied into a string because
  // the view need not outlive the call; priority and context object are not recorded.
  void Log(std::string_view message, std::uint32_t, Severity severity, const engine::Object*) override {
    std::lock_guard lock(mutex);
    written.push_back({std::string(message), severity});
  }

  // Hands over everything recorded so far and leaves the list empty, in one step under the lock. A
  // second Take therefore shows only what was logged after the first, which tests use to check one
  // phase at a time.
  static std::vector<Written> Take() {
    std::lock_guard lock(mutex);
    return std::exchange(written, {});
  }
  static inline std::atomic<int> instances{0};
  // Guards the list below; code that reads it directly instead of through Take, as the thread test
  // does, must hold this too.
  static inline std::mutex mutex;
  static inline std::vector<Written> written;
};

// A second output class: what it was given, and how often it was flushed.
class FlushedOutput : public ILoggerOutput {
 public:
  static constexpr std::string_view TypeName = "test.FlushedOutput";
  using ILoggerOutput::Log;
  // Takes no lock, unlike RecordingOutput, so use this class only where a single thread logs.
  void Log(std::string_view message, std::uint32_t, Severity severity, const engine::Object*) override {
    written.push_back({std::string(message), severity});
  }
  void Flush() override { ++flushes; }
  static inline std::vector<Written> written;
  // SetUp clears the list above but not this counter; compare it with an earlier reading.
  static inline int flushes = 0;
};

// A configuration whose answers are plain fields. Its defaults send messages to RecordingOutput
// with the default mask, no categories and the built-in output switched off, so a test sets only
// what it is about.
class TestConfig : public ILoggerOutputConfig {
 public:
  // Unset makes Categories() return null, meaning no list at all, which is distinct from a list
  // that is empty.
  std::optional<std::vector<CategoryConfig>> categories;
  Severity typeFilter = kDefaultSeverityMask;
  std::string output = std::string(RecordingOutput::TypeName);
  std::vector<framework::logging::OutputChoice> more;
  bool disableBuiltIn = true;

  std::vector<framework::logging::OutputChoice> AdditionalOutputs() const override { return more; }

  const std::vector<CategoryConfig>* Categories() const override {
    // Points into this object, so the pointer holds only while the configuration lives and its
    // list is not reassigned.
    return categories ? &*categories : nullptr;
  }
  Severity TypeFilter() const override { return typeFilter; }
  std::string OutputProviderType() const override { return output; }
  bool DisableBuiltInOutput() const override { return disableBuiltIn; }
  // The duplicate-category warning quotes this name, so the expected text in that test depends on
  // it.
  std::string_view ConfigTypeName() const override { return "test.Config"; }
};

class LoggerTest : public testing::Test {
 protected:
  void SetUp() override {
    auto& types = framework::logging::OutputTypes();
    // The registry outlives a single test while SetUp runs before each one, so the type is
    // registered only if it is not there yet.
    if (!types.Contains(RecordingOutput::TypeName)) types.Register<RecordingOutput, ILoggerOutput>();
    if (!types.Contains(FlushedOutput::TypeName)) types.Register<FlushedOutput, ILoggerOutput>();
    // Drops what an earlier test may have left in the static list; the result is ignored on
    // purpose.
    RecordingOutput::Take();
    FlushedOutput::written.clear();
  }

  // Builds a configuration, lets the test adjust it and only then adds it, so the logger first
  // sees the final values. The result is returned because RemoveConfig and CanDisplayLog need the
  // very object that was added. Without a setup function the defaults stand.
  std::shared_ptr<TestConfig> AddConfig(std::function<void(TestConfig&)> setup = {}) {
    auto config = std::make_shared<TestConfig>();
    if (setup) setup(*config);
    Log::AddConfig(config);
    return config;
  }

  ConsoleCapture console_;
};

constexpr std::string_view kFixtures = "tests.framework.logging.fixtures";
// Lies below kFixtures, so an entry for either name can apply to AdQueue messages; tests rely on
// this to see which one decides.
constexpr std::string_view kAdQueue = "tests.framework.logging.fixtures.AdQueue";

// The default minimum of 0 lets every priority through, as priorities are unsigned; such an entry
// filters by severity alone.
CategoryConfig Category(std::string_view name, Severity filter, std::uint32_t minimumPriority = 0) {
  return {std::string(name), filter, minimumPriority, false};
}

// [SECTION] Built-in output and severity masks

TEST_F(LoggerTest, WithoutConfigurationTheEngineConsoleGetsEverySeverity) {
  Log::Info("info");
  Log::Warning("warning");
  Log::Error("error");
  // The numbers are formatted into the text before it reaches the console, and the line arrives
  // with the plain log level.
  Log::InfoFormat("{0} + {1} = {2}", 1, 2, 3);
  EXPECT_THAT(console_.Lines(), ElementsAre(ConsoleLine{engine::LogType::Log, "info"},
                                            ConsoleLine{engine::LogType::Warning, "warning"},
                                            ConsoleLine{engine::LogType::Error, "error"},
                                            ConsoleLine{engine::LogType::Log, "1 + 2 = 3"}));
}

TEST_F(LoggerTest, TypeFilterOfWarningAndErrorWritesNoInformationAnywhere) {
  AddConfig([](TestConfig& c) { c.typeFilter = Severity::Warning | Severity::Error; });
  Log::Info("dropped");
  Log::Warning("kept");
  EXPECT_THAT(RecordingOutput::Take(), ElementsAre(Written{"kept", Severity::Warning}));
  EXPECT_THAT(console_.Lines(), IsEmpty());  // the configuration switched the built-in output off
}

TEST_F(LoggerTest, RemovingTheLastDisablingConfigBringsBackTheBuiltInOutput) {
  auto config = AddConfig();
  Log::Info("to recording");
  // Removal goes by the object itself, which is why the test kept the pointer AddConfig returned.
  Log::RemoveConfig(*config);
  Log::Info("to console");
  EXPECT_THAT(RecordingOutput::Take(), ElementsAre(Written{"to recording", Severity::Info}));
  EXPECT_THAT(console_.Texts(), ElementsAre("to console"));
}

TEST_F(LoggerTest, ConfigsNamingTheSameOutputShareItAndAReAddIsRefused) {
  // Other tests have already created instances, so only the difference counts: two configurations
  // with one output type must add exactly one.
  const int before = RecordingOutput::instances;
  auto first = AddConfig();
  AddConfig();
  EXPECT_EQ(RecordingOutput::instances - before, 1);

  // Adding the same object again leaves the count at 2 and logs a warning instead. That warning
  // passes through both active configurations, as "twice" does, which gives the four entries
  // expected below.
  Log::AddConfig(first);
  EXPECT_EQ(Log::Instance().ActiveConfigurationCount(), 2u);
  // Both configurations are active: the message reaches the shared output once per configuration,
  // and the refusal was announced through them too.
  Log::Info("twice");
  EXPECT_THAT(RecordingOutput::Take(),
              ElementsAre(Written{"You are trying to load already loaded config.", Severity::Warning},
                          Written{"You are trying to load already loaded config.", Severity::Warning},
                          Written{"twice", Severity::Info}, Written{"twice", Severity::Info}));
}

// [SECTION] Categories

enum class Call {
  AdQueueInfo,
  AdQueueInfoPriority5,
  CrossPromoInfo,
  CrossPromoError,
  OtherNamespaceInfo,
  NoCategoryInfo
};

// Logs one message from a place whose category is known. The category comes from the call site, so
// the fixture classes have to make the log call themselves; logging here directly would give this
// function's category instead.
void Emit(Call call) {
  switch (call) {
    case Call::AdQueueInfo:
      return fixtures::AdQueue::Advance(Severity::Info, 0);
    case Call::AdQueueInfoPriority5:
      return fixtures::AdQueue::Advance(Severity::Info, 5);
    case Call::CrossPromoInfo:
      return fixtures::CrossPromoService::Refresh(Severity::Info);
    case Call::CrossPromoError:
      return fixtures::CrossPromoService::Refresh(Severity::Error);
    case Call::OtherNamespaceInfo:
      // Logged from this file's own function, so its category is not below the fixtures' namespace
      // and the entries for that namespace do not apply.
      return Log::Info("elsewhere");
    case Call::NoCategoryInfo:  // a call site that tells nothing, so the message has no category
      return Log::Info(framework::logging::Message("from nowhere", framework::logging::CallSite{}));
  }
}

// One row of the table: the entries to configure, whether categories are derived automatically,
// the message to emit and whether it must arrive.
struct CategoryCase {
  const char* name;
  std::vector<CategoryConfig> categories;
  bool autogenerate;
  Call call;
  bool written;
};

// GoogleTest finds this by argument lookup and prints the case's name in a failure rather than the
// raw bytes of the struct.
void PrintTo(const CategoryCase& c, std::ostream* os) {
  *os << c.name;
}

class LoggerCategories : public LoggerTest, public testing::WithParamInterface<CategoryCase> {};

// The namespace allows errors only; the class inside it allows everything. The less specific entry
// is listed first on purpose: the more specific one must still decide.
const std::vector<CategoryConfig> kExample = {Category(kFixtures, Severity::Error),
                                              Category(kAdQueue, Severity::All)};
// The minimum is inclusive: with 5 here, AdQueue's message of priority 0 is dropped and the one of
// priority 5 passes.
const std::vector<CategoryConfig> kPriority = {Category(kAdQueue, Severity::All, 5)};

// The lambda at the end turns each case's name into part of the test name, so names must be unique
// and made of letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoggerCategories,
    testing::Values(
        CategoryCase{"MoreSpecificEntryLetsAdQueueInformationPass", kExample, true, Call::AdQueueInfo, true},
        CategoryCase{"NamespaceEntryDropsInformationOfSiblingClass", kExample, true, Call::CrossPromoInfo,
                     false},
        CategoryCase{"NamespaceEntryLetsErrorsOfSiblingClassPass", kExample, true, Call::CrossPromoError,
                     true},
        CategoryCase{"OtherNamespacesAreNotFiltered", kExample, true, Call::OtherNamespaceInfo, true},
        CategoryCase{"AMessageWithoutACategoryIsNotFiltered", kExample, true, Call::NoCategoryInfo, true},
        CategoryCase{"PriorityBelowMinimumIsDropped", kPriority, true, Call::AdQueueInfo, false},
        CategoryCase{"PriorityAtMinimumPasses", kPriority, true, Call::AdQueueInfoPriority5, true},
        CategoryCase{"WithoutAutomaticCategoriesOnlyTheMaskFilters", kExample, false, Call::CrossPromoInfo,
                     true}),
    [](const testing::TestParamInfo<CategoryCase>& info) { return std::string(info.param.name); });

// Each case emits a single message through a single configuration, so the number recorded is 1 or
// 0 and answers directly whether it passed.
TEST_P(LoggerCategories, Decide) {
  const auto& param = GetParam();
  AddConfig([&](TestConfig& c) { c.categories = param.categories; });
  Log::SetAutogenerateCategories(param.autogenerate);
  Emit(param.call);
  EXPECT_EQ(RecordingOutput::Take().size(), param.written ? 1u : 0u);
}

// Lists AdQueue three times and the namespace twice. The warning names each repeated category
// once, in the order of first appearance, and the first entry of each decides: AdQueue keeps
// errors only, the namespace keeps everything.
TEST_F(LoggerTest, DuplicateCategoriesAreWarnedOnceAndTheFirstEntryWins) {
  AddConfig([](TestConfig& c) {
    c.categories = {Category(kAdQueue, Severity::Error), Category(kFixtures, Severity::All),
                    Category(kAdQueue, Severity::All), Category(kFixtures, Severity::Error),
                    Category(kAdQueue, Severity::All)};
  });
  EXPECT_THAT(
      console_.Texts(engine::LogType::Warning),
      ElementsAre("Output config 'test.Config' contains duplicate categories:\n"
                  "tests.framework.logging.fixtures.AdQueue\n"
                  "tests.framework.logging.fixtures\n"
                  "First found category will be used and duplicates will be removed. Remove duplicates from "
                  "config to get rid of this warning."));
  Emit(Call::AdQueueInfo);     // first AdQueue entry: errors only
  Emit(Call::CrossPromoInfo);  // first namespace entry: everything
  EXPECT_THAT(RecordingOutput::Take(), ElementsAre(Written{"CrossPromoService refreshed 1", Severity::Info}));
}

TEST_F(LoggerTest, CanDisplayLogAnswersForTheCallerAndTheGivenConfig) {
  // This test's own longest category, exactly as Log captures it here.
  const std::string own = framework::logging::CategoryOf(FRAMEWORK_LOG_CALL_SITE);
  // With an empty category the entry below would not name this test, and the checks that follow
  // would prove nothing.
  ASSERT_FALSE(own.empty());
  // Restricts this test's own category to errors, so the answers below depend on who is asking and
  // not just on the type mask.
  auto config = AddConfig([&](TestConfig& c) { c.categories = {Category(own, Severity::Error)}; });
  EXPECT_FALSE(Log::CanDisplayLog(*config, Severity::Info));
  EXPECT_TRUE(Log::CanDisplayLog(*config, Severity::Error));
  EXPECT_FALSE(Log::CanDisplayLog(Severity::Info));  // the disabling config is now the default one
  // Never added to the logger. It has no categories and the default mask, so the answer must come
  // from the object passed in and not from the active configuration, which refuses the same
  // severity.
  TestConfig inactive;
  EXPECT_TRUE(Log::CanDisplayLog(inactive, Severity::Info));
  fixtures::AdQueue::Advance(Severity::Info, 0);  // other categories: not filtered
  EXPECT_EQ(RecordingOutput::Take().size(), 1u);
}

// [SECTION] Lazy text

// Counts how often it is formatted.
struct Probe {
  // A pointer, because the formatter receives the probe as const and still has to count.
  int* formatted;
};

}  // namespace

// A specialization of a fmt template cannot live in the unnamed namespace, so that namespace is
// closed before this and opened again after it.
template <>
struct fmt::formatter<Probe> : fmt::formatter<std::string_view> {
  // Parsing of the format specification is inherited from the string_view formatter; only the
  // counting is added before the fixed text is passed on to it.
  auto format(const Probe& p, fmt::format_context& ctx) const {
    ++*p.formatted;
    return fmt::formatter<std::string_view>::format("probe", ctx);
  }
};

namespace {

// Two configurations share one output and both accept errors only. That separates the costs: a
// refused message must cost nothing, while an accepted one shows whether its text is made once or
// once per configuration.
TEST_F(LoggerTest, TextIsProducedOnlyForOutputsThatWrite) {
  AddConfig([](TestConfig& c) { c.typeFilter = Severity::Error; });
  AddConfig([](TestConfig& c) { c.typeFilter = Severity::Error; });
  int builds = 0;
  Log::Info([&] {
    ++builds;
    return std::string("never");
  });
  EXPECT_EQ(builds, 0);
  Log::Error([&] {
    ++builds;
    return std::string("built");
  });
  EXPECT_EQ(builds, 2);  // a builder runs once per output configuration that writes

  int formatted = 0;
  // Warnings are outside both masks, so the argument must not be formatted even though it was
  // already passed in.
  Log::WarningFormat("{0}", Probe{&formatted});
  EXPECT_EQ(formatted, 0);
  Log::ErrorFormat("{0}", Probe{&formatted});
  EXPECT_EQ(formatted, 1);  // formatted text is shared between the outputs
  EXPECT_THAT(RecordingOutput::Take(),
              ElementsAre(Written{"built", Severity::Error}, Written{"built", Severity::Error},
                          Written{"probe", Severity::Error}, Written{"probe", Severity::Error}));
}

// Covers arguments by position, an explicit priority in front of the format string, a vector
// supplying the arguments, and doubled braces. The broken string must not throw into the caller:
// its raw text is still written, and the failure is reported separately on the engine's console.
TEST_F(LoggerTest, FormatFormsAndBadFormatStrings) {
  AddConfig();
  Log::InfoFormat("{1} before {0}", "b", "a");
  Log::WarningFormat(3, "{0} at priority 3", "w");
  Log::ErrorFormat("{0}-{1}-{2}", std::vector<std::string>{"x", "y", "z"});
  Log::InfoFormat("{{literal}} {0}", 1);
  Log::InfoFormat("broken {0", 1);
  EXPECT_THAT(RecordingOutput::Take(),
              ElementsAre(Written{"a before b", Severity::Info},
                          Written{"w at priority 3", Severity::Warning}, Written{"x-y-z", Severity::Error},
                          Written{"{literal} 1", Severity::Info}, Written{"broken {0", Severity::Info}));
  // The configuration switched the built-in output off, so the one error line on the console can
  // only be the report about the bad format string.
  ASSERT_EQ(console_.Texts(engine::LogType::Error).size(), 1u);
  EXPECT_THAT(console_.Texts(engine::LogType::Error)[0],
              testing::StartsWith(
                  "Exception has not been thrown! std::invalid_argument: Log format string 'broken {0'"));
}

// [SECTION] Outputs

TEST_F(LoggerTest, EngineOutputWritesTheMatchingLevelOnly) {
  // Used directly, without the logger, so no mask or category takes part. Five messages give three
  // lines, because a combined severity and None match no single level.
  framework::logging::EngineOutput output;
  output.Log("i", 0, Severity::Info);
  output.Log("w", 0, Severity::Warning);
  output.Log("e", 0, Severity::Error);
  output.Log("mixed", 0, Severity::Info | Severity::Error);
  output.Log("none", 0, Severity::None);
  EXPECT_THAT(console_.Lines(),
              ElementsAre(ConsoleLine{engine::LogType::Log, "i"}, ConsoleLine{engine::LogType::Warning, "w"},
                          ConsoleLine{engine::LogType::Error, "e"}));
}

TEST_F(LoggerTest, ConsoleOutputWritesOneLinePerMessage) {
  framework::logging::ConsoleOutput output;
  // Capturing has to start before the first message; the message with Severity::All is left out
  // since it is not one severity.
  testing::internal::CaptureStdout();
  output.Log("first", 0, Severity::Info);
  output.Log("skipped", 0, Severity::All);
  output.Log("second", 0, Severity::Error);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "first\nsecond\n");
}

// [SECTION] Several outputs, the host's overrides and the engine's console

TEST_F(LoggerTest, AdditionalOutputsShareTheCategoriesAndKeepTheirOwnMasks) {
  // A console for warnings and errors beside a file for everything; the fixtures' namespace is
  // opened for errors only, in both.
  AddConfig([](TestConfig& c) {
    c.typeFilter = Severity::Warning | Severity::Error;
    // The extra output has its own mask. Plain information therefore reaches FlushedOutput alone,
    // the plain warning reaches both, AdQueue's information is stopped by the category in both,
    // and the CrossPromo error passes in both: two entries against three.
    c.more = {{std::string(FlushedOutput::TypeName), Severity::All}};
    c.categories = {Category(kFixtures, Severity::Error)};
  });
  Log::Info("plain information");
  Log::Warning("plain warning");
  Emit(Call::AdQueueInfo);
  Emit(Call::CrossPromoError);
  EXPECT_THAT(RecordingOutput::Take(),
              ElementsAre(Written{"plain warning", Severity::Warning},
                          Written{"CrossPromoService refreshed 1", Severity::Error}));
  EXPECT_THAT(FlushedOutput::written, ElementsAre(Written{"plain information", Severity::Info},
                                                  Written{"plain warning", Severity::Warning},
                                                  Written{"CrossPromoService refreshed 1", Severity::Error}));
  const int flushes = FlushedOutput::flushes;
  Log::Flush();
  EXPECT_EQ(FlushedOutput::flushes, flushes + 1);
}

// With the override, "shown" passes the first configuration's mask of warnings and errors, and
// "shown twice" passes both configurations. Once it is lifted the masks count again: "hidden" is
// dropped by both, and "warned" passes only the first because the second takes errors alone.
TEST_F(LoggerTest, AnOverrideReplacesTheMaskOfEveryOutputOfItsClassUntilLifted) {
  AddConfig([](TestConfig& c) {
    c.typeFilter = Severity::Warning | Severity::Error;
    c.more = {{std::string(FlushedOutput::TypeName), Severity::Error}};
  });
  Log::SetTypeFilterOverride(RecordingOutput::TypeName, Severity::All);
  // The query follows the override too, so a caller that asks before logging gets the same answer
  // as the log call.
  EXPECT_TRUE(Log::CanDisplayLog(Severity::Info));
  Log::Info("shown");
  // Configurations added later are overridden as well; the other class keeps its mask.
  AddConfig([](TestConfig& c) { c.typeFilter = Severity::Error; });
  Log::Info("shown twice");
  // An empty optional lifts the override; passing a mask, even None, would set another one.
  Log::SetTypeFilterOverride(RecordingOutput::TypeName, std::nullopt);
  Log::Info("hidden");
  Log::Warning("warned");
  EXPECT_THAT(RecordingOutput::Take(),
              ElementsAre(Written{"shown", Severity::Info}, Written{"shown twice", Severity::Info},
                          Written{"shown twice", Severity::Info}, Written{"warned", Severity::Warning}));
  EXPECT_THAT(FlushedOutput::written, IsEmpty());
}

// The replacement writes to a different output class than the added configuration, so each message
// shows which of the two handled it. The replacement must fall silent while the other is active
// and return when that one is removed.
TEST_F(LoggerTest, TheBuiltInConfigurationCanBeReplacedAndComesBackAsReplaced) {
  auto builtIn = std::make_shared<TestConfig>();
  builtIn->output = std::string(FlushedOutput::TypeName);
  builtIn->disableBuiltIn = false;
  Log::SetBuiltInConfig(builtIn);
  Log::Info("before the node");
  auto node = AddConfig();
  Log::Info("with the node");
  Log::RemoveConfig(*node);
  Log::Info("after the node");
  EXPECT_THAT(FlushedOutput::written, ElementsAre(Written{"before the node", Severity::Info},
                                                  Written{"after the node", Severity::Info}));
  EXPECT_THAT(RecordingOutput::Take(), ElementsAre(Written{"with the node", Severity::Info}));
  EXPECT_THAT(console_.Lines(), IsEmpty());
  // Null puts the engine's console back as the built-in output; until here it must have received
  // nothing.
  Log::SetBuiltInConfig(nullptr);
  Log::Info("to the engine");
  EXPECT_THAT(console_.Texts(), ElementsAre("to the engine"));
}

TEST_F(LoggerTest, EngineConsoleLinesReachTheOutputsWithoutComingRoundAgain) {
  // The engine output sits beside the recording one while the engine's console feeds the logger, as
  // a configuration could have it: nothing may loop, hang or arrive twice.
  AddConfig([](TestConfig& c) {
    c.more = {{std::string(framework::logging::EngineOutput::TypeName), Severity::All}};
  });
  // From here a console line goes into the logger, whose engine output would write to the console
  // again. Without a guard against that round trip each line would call itself forever; the
  // expected list has every line exactly once.
  auto previous = engine::Debug::SetSink(
      [](engine::LogType type, std::string_view text) { Log::EngineLine(type, text); });
  engine::Debug::LogWarning("from the engine");
  engine::Debug::LogError("engine error");
  Log::Info("from the framework");
  // The sink is global, so the earlier one is put back before the results are checked and the test
  // ends.
  engine::Debug::SetSink(std::move(previous));
  EXPECT_THAT(RecordingOutput::Take(), ElementsAre(Written{"from the engine", Severity::Warning},
                                                   Written{"engine error", Severity::Error},
                                                   Written{"from the framework", Severity::Info}));
}

// [SECTION] The "logger" node and its loader

constexpr const char* kLoggerNode = R"({
  "logger": {
    "releaseBuildFilterSettings": {"outputType": "test.RecordingOutput", "typeFilter": 7, "autogenerateCategories": true},
    "predefinedCategories": {"name": "Predefined Categories", "categories": [{"category": "tests.framework.logging.fixtures", "logTypeFilter": 4}]},
    "customCategories": [{"category": "tests.framework.logging.fixtures.AdQueue", "logTypeFilter": 7}],
    "groupedCategories": [{"name": "Group", "categories": [{"category": "tests.framework.logging.fixtures.AdQueue", "logTypeFilter": 4}]}]
  }
})";

// Follows one node from loading to a run-time change. At first AdQueue's own entry (7) lets
// information pass while the namespace's entry (4, errors only) drops CrossPromo's, so one of two
// messages arrives.
TEST_F(LoggerTest, LoggerNodeReplacesTheBuiltInOutputAndFollowsUpdates) {
  auto& config = framework::core::Core::Config();
  ASSERT_TRUE(config.LoadFromText(kLoggerNode));
  Log::AddLoader(std::make_unique<framework::logging::LoggerConfiguratorOutputLoader>());
  EXPECT_TRUE(Log::AutogenerateCategories());
  // The group repeats the AdQueue entry: custom categories come before groups, so the custom one wins.
  EXPECT_EQ(console_.Count(
                "Output config 'framework.logging.LoggerOutputConfig' contains duplicate categories:\n"
                "tests.framework.logging.fixtures.AdQueue\n"
                "First found category will be used and duplicates will be removed. Remove duplicates from "
                "config to get rid of this warning."),
            1);
  Emit(Call::AdQueueInfo);
  Emit(Call::CrossPromoInfo);
  EXPECT_THAT(RecordingOutput::Take(), ElementsAre(Written{"AdQueue advanced", Severity::Info}));

  // A run-time change of the node reaches the logger: now the class allows errors only.
  config.Patch(nlohmann::json::parse(R"({"logger": {"customCategories": [
      {"category": "tests.framework.logging.fixtures.AdQueue", "logTypeFilter": 4}], "groupedCategories": []}})"));
  // AdQueue's entry is now 4, so its information is dropped. The error still lands in
  // RecordingOutput, although the patch did not mention the output type: a patch changes only what
  // it names.
  Emit(Call::AdQueueInfo);
  Emit(Call::CrossPromoError);
  EXPECT_THAT(RecordingOutput::Take(),
              ElementsAre(Written{"CrossPromoService refreshed 1", Severity::Error}));
  // The change updated the configuration in place; a second one would have doubled each message.
  EXPECT_EQ(Log::Instance().ActiveConfigurationCount(), 1u);

  config.Patch(nlohmann::json::parse(
      R"({"logger": {"releaseBuildFilterSettings": {"autogenerateCategories": false}}})"));
  EXPECT_FALSE(Log::AutogenerateCategories());
}

// A short type name is completed to its full registered name, and an unknown one gives an empty
// string together with an error report instead of an exception. The same node object is used
// throughout, so it also shows that patches reach a tree handed out earlier.
TEST_F(LoggerTest, LoggerNodeOutputTypeIsCheckedAndCompleted) {
  auto& config = framework::core::Core::Config();
  ASSERT_TRUE(
      config.LoadFromText(R"({"logger": {"releaseBuildFilterSettings": {"outputType": "EngineOutput"}}})"));
  auto node = config.GetDeserializedPropertyTree<framework::logging::LoggerOutputConfig>("logger");
  ASSERT_TRUE(node);
  EXPECT_EQ(node->releaseBuildFilterSettings.outputType, "framework.logging.EngineOutput");
  EXPECT_EQ(node->OutputProviderType(), "framework.logging.EngineOutput");

  config.Patch(
      nlohmann::json::parse(R"({"logger": {"releaseBuildFilterSettings": {"outputType": "test.Nowhere"}}})"));
  // Patching may report something itself; clearing here leaves only the errors caused by the call
  // below.
  console_.Clear();
  EXPECT_EQ(node->OutputProviderType(), "");
  EXPECT_THAT(
      console_.Texts(engine::LogType::Error),
      ElementsAre(
          "Exception has not been thrown! std::invalid_argument: Logger output type 'test.Nowhere' is "
          "unknown or is not a logger output."));

  // Additional outputs are completed and checked the same way; one naming no output is left out.
  config.Patch(nlohmann::json::parse(R"({"logger": {"releaseBuildFilterSettings": {"additionalOutputs": [
      {"outputType": "EngineOutput", "typeFilter": 4}, {"outputType": "test.Elsewhere"}]}}})"));
  console_.Clear();
  const auto more = node->AdditionalOutputs();
  // Two entries went in. "EngineOutput" is completed and kept with filter 4, which reads as
  // Severity::Error; "test.Elsewhere" is dropped with one error on the console.
  ASSERT_EQ(more.size(), 1u);
  EXPECT_EQ(more[0].outputType, "framework.logging.EngineOutput");
  EXPECT_EQ(more[0].typeFilter, Severity::Error);
  EXPECT_EQ(console_.Texts(engine::LogType::Error).size(), 1u);
}

// No node was loaded, so the loader has no configuration to add and the built-in output stays on:
// the message still reaches the engine's console.
TEST_F(LoggerTest, WithoutLoggerNodeTheLoaderGivesNothingAndCategoriesAreOff) {
  Log::AddLoader(std::make_unique<framework::logging::LoggerConfiguratorOutputLoader>());
  EXPECT_FALSE(Log::AutogenerateCategories());
  Log::Info("still written");
  EXPECT_THAT(console_.Texts(), ElementsAre("still written"));
}

// [SECTION] Threads

TEST_F(LoggerTest, LoggingFromWorkersWhileTheMainThreadReconfigures) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&stop] {
      // Each worker logs at least 200 times and goes on until told to stop, so there is traffic
      // during all 50 reconfigurations however the threads are scheduled.
      for (int i = 0; i < 200 || !stop; ++i) {
        fixtures::AdQueue::Advance(Severity::Info, 0);
        Log::InfoFormat("worker {0}", i);
      }
    });
  }
  for (int i = 0; i < 50; ++i) {
    auto config = AddConfig([&](TestConfig& c) { c.categories = {Category(kFixtures, Severity::Error)}; });
    // Once, hold the configuration until a worker's message has come through it.
    while (i == 0 && [] {
      // Held for this one look only and released before the thread yields; keeping it would block
      // the workers from recording the message being waited for.
      std::lock_guard lock(RecordingOutput::mutex);
      return RecordingOutput::written.empty();
    }())
      std::this_thread::yield();
    Log::RemoveConfig(*config);
  }
  // Has to come before the joins, since the workers loop until they see it.
  stop = true;
  for (auto& w : workers)
    w.join();
  // Whatever reached the output went through the configuration whole: the workers' own messages,
  // intact, and none of the fixtures' information, which the configuration drops.
  const auto written = RecordingOutput::Take();
  ASSERT_FALSE(written.empty());
  for (const Written& w : written) {
    // AdQueue's text does not match this pattern, so a message that slipped past the category
    // filter during a change fails here, as does a torn one.
    EXPECT_THAT(w.text, testing::MatchesRegex("worker [0-9]+"));
    EXPECT_EQ(w.severity, Severity::Info);
  }
}

// [SECTION] Call-site categories

struct SiteCase {
  const char* function;
  const char* file;
  const char* category;
};

// From a full signature the return type, arguments, template arguments and lambda suffix are
// dropped and "::" becomes a dot, so "a::b::C<T>::S()" gives "a.b.C.S". With a bare function name
// the path supplies the rest: "framework/crosspromo/AdQueue.cpp" and "Advance" give
// "framework.crosspromo.AdQueue.Advance", while a path outside the project gives the file's stem
// alone.
TEST(CallSiteCategories, FollowTheNamespaceClassMethodRule) {
  const SiteCase cases[] = {
      {"void framework::crosspromo::AdQueue::Advance(int)", "", "framework.crosspromo.AdQueue.Advance"},
      {"static void a::b::C<T>::S() [with T = std::vector<int>]", "", "a.b.C.S"},
      {"a::b::D::L()::<lambda()>", "", "a.b.D.L"},
      {"std::map<int, int> ns::inner::Make(const std::vector<int>&) const", "", "ns.inner.Make"},
      {"void {anonymous}::Helper::Run()", "", "Helper"},  // a class outside any namespace: its name only
      {"Plain::Plain()", "", "Plain"},
      {"int main()", "", "main"},
      // Bare function names (compilers without qualified names): namespace and class from the path.
      {"Advance", "../../framework/crosspromo/AdQueue.cpp", "framework.crosspromo.AdQueue.Advance"},
      {"Run", "/usr/include/somewhere/Thing.h", "Thing"},
      {"", "", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(framework::logging::CategoryOf({c.function, c.file}), c.category)
        << c.function << " / " << c.file;
  // A category matches by whole segments: "a.b" covers "a.b.C.M" but not "a.bc.C.M", although the
  // text of the latter also begins with "a.b".
  EXPECT_TRUE(framework::logging::HasCategory("a.b.C.M", "a.b"));
  EXPECT_FALSE(framework::logging::HasCategory("a.bc.C.M", "a.b"));
}

}  // namespace
