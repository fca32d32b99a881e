/*
 * Drives Core through start-up, failure, tear-down and loading, using small fixture services that
 * record what happens to them. A test registers service types, calls Initialize or Load, opens the
 * gate of the asynchronous service where needed, and then compares the journal, the event counts
 * and the captured log. Core, the journal, the list of failing services and the gate are shared
 * across the process, so an entry left over from earlier would upset these comparisons. Initialize
 * can return while start-up is still waiting, and completing the gate carries it on.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "engine/Application.h"
#include "engine/SceneManager.h"
#include "framework/core/Core.h"
#include "framework/core/Exceptions.h"
#include "framework/core/FrameHost.h"
#include "framework/core/ThreadUtility.h"
#include "framework/logging/Log.h"
#include "framework/logging/LoggerConfigurator.h"
#include "tests/framework/Capture.h"
#include "tests/support/Harness.h"

namespace {

using framework::core::AsyncCoreService;
using framework::core::Core;
using framework::core::CoreService;
using framework_tests::ConsoleCapture;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;

// [SECTION] Fixture services
//
// Every service writes what happens to it into one journal, so a test can see the order.

std::vector<std::string>& Journal() {
  // A function-local static is built on first use, and the reference lets callers both append to
  // it and clear it.
  static std::vector<std::string> journal;
  return journal;
}

// The services that fail when they start.
std::vector<std::string>& Failing() {
  // Holds TypeName strings. Recorded looks its own name up here at each start, so the list has to
  // be filled before Core::Initialize.
  static std::vector<std::string> failing;
  return failing;
}

// Takes the derived class as Self, so one implementation can journal under each service's own
// TypeName and compare that name with the failing list.
template <class Self>
class Recorded : public CoreService {
 protected:
  // The journal entry is written before the throw, so a failing service still shows up. With
  // "test.Breaks" in Failing() the journal gets "init test.Breaks" and then the exception leaves
  // this method.
  void OnInitialize() override {
    Journal().push_back("init " + std::string(Self::TypeName));
    for (const auto& f : Failing())
      if (f == Self::TypeName) throw std::runtime_error("cannot start");
  }
  void OnDeinitialize() override { Journal().push_back("deinit " + std::string(Self::TypeName)); }
};

// An interface whose implementation can be chosen by configuration. The virtual destructor also
// makes it polymorphic, which the dynamic_cast in the CoreChoices test depends on.
class IAssets {
 public:
  static constexpr std::string_view TypeName = "test.IAssets";
  // The configuration path that names the class to use, followed by the TypeName of the class
  // taken when the configuration does not name one.
  static constexpr framework::core::ServiceTypeKey ServiceTypeKey{
      "servicesFacade/servicesConfig/assetsServiceType", "test.Assets"};
  virtual ~IAssets() = default;
};
class Assets : public Recorded<Assets>, public IAssets {
 public:
  // Hides the TypeName inherited from IAssets, so that Recorded writes "test.Assets" to the
  // journal and not the name of the interface.
  static constexpr std::string_view TypeName = "test.Assets";
};
// A second implementation of IAssets. It lets a test tell a choice made by configuration from the
// declared default.
class OtherAssets : public Recorded<OtherAssets>, public IAssets {
 public:
  static constexpr std::string_view TypeName = "test.OtherAssets";
};

// Has no ServiceTypeKey, unlike IAssets, so it names no configuration entry that would choose its
// implementation.
class IConsent {
 public:
  static constexpr std::string_view TypeName = "test.IConsent";
  virtual ~IConsent() = default;
};
// Starts asynchronously and finishes when the test completes Gate().
class Consent : public AsyncCoreService, public IConsent {
 public:
  static constexpr std::string_view TypeName = "test.Consent";
  // Empty until InitializeAsync has run, so a test may use it only after Consent has begun to
  // start, or has to check it first.
  static std::optional<engine::Promise<>>& Gate() {
    static std::optional<engine::Promise<>> gate;
    return gate;
  }

 protected:
  engine::Task<> InitializeAsync() override {
    Journal().push_back("init test.Consent");
    // A new promise for each start, so a second start after a tear-down waits again instead of
    // finding the old outcome. It must exist before the next line takes its task.
    Gate().emplace();
    // Start-up pauses here. SetValue lets the method continue, while SetException makes this line
    // throw, so "ready" is never written.
    co_await Gate()->GetTask();
    Journal().push_back("ready test.Consent");
  }
  void OnDeinitialize() override { Journal().push_back("deinit test.Consent"); }
};

// Needs an implementation of IAssets to be set up and starts after IConsent. Its "init" line
// therefore shows that start-up got past the asynchronous service.
class CrossPromo : public Recorded<CrossPromo> {
 public:
  static constexpr std::string_view TypeName = "test.CrossPromo";
  using RequiredServices = framework::core::RequiredServices<IAssets>;
  using InitializeAfterServices = framework::core::InitializeAfterServices<IConsent>;
};

// Starts after Breaks, so its "init" line shows whether start-up went on once Breaks had failed.
// Writing "class Breaks" inside the template argument declares that class here, ahead of its
// definition below.
class Later : public Recorded<Later> {
 public:
  static constexpr std::string_view TypeName = "test.Later";
  using InitializeAfterServices = framework::core::InitializeAfterServices<class Breaks>;
};
// Starts like any other service unless its name is in Failing(). The failure comes from the test
// and not from this class.
class Breaks : public Recorded<Breaks> {
 public:
  static constexpr std::string_view TypeName = "test.Breaks";
  using InitializeAfterServices = framework::core::InitializeAfterServices<Assets>;
};
class BreaksSoftly : public Recorded<BreaksSoftly> {
 public:
  static constexpr std::string_view TypeName = "test.BreaksSoftly";
  // Declares that a failure of this service does not fail the start of Core. The
  // IgnoredByDeclaration case relies on it with an empty configuration.
  static constexpr framework::core::ServiceInitializationConfiguration ServiceInitializationConfiguration{
      .FailCoreInitializationOnServiceInitializationFail = false};
};

// CycleA names CycleB before it is defined. For the dependency list a declaration is enough.
class CycleB;
class CycleA : public Recorded<CycleA> {
 public:
  static constexpr std::string_view TypeName = "test.CycleA";
  using InitializeAfterServices = framework::core::InitializeAfterServices<CycleB>;
};
// Waits for CycleA, which in turn waits for this class, so no valid start order exists for the
// two.
class CycleB : public Recorded<CycleB> {
 public:
  static constexpr std::string_view TypeName = "test.CycleB";
  using InitializeAfterServices = framework::core::InitializeAfterServices<CycleA>;
};

// A service type no registered class implements.
class IData {
 public:
  virtual ~IData() = default;
};

// Counts the facade's events.
struct EventCounts {
  // All counts start at 0, so a value of 1 in a test means that the event was raised exactly once.
  int will = 0, succeeded = 0, failed = 0, willDeinit = 0, deinitialized = 0;
  // The handlers capture this, so they count into this very object. A copy would not receive any
  // events of its own.
  EventCounts() {
    Core::WillInitialize.Add([this] { ++will; });
    Core::InitializationSucceeded.Add([this] { ++succeeded; });
    Core::InitializationFailed.Add([this] { ++failed; });
    Core::WillDeinitialize.Add([this] { ++willDeinit; });
    Core::Deinitialized.Add([this] { ++deinitialized; });
  }
};

// Members are built before the test body runs, so the console capture and the event handlers are
// in place before a test registers or starts anything.
class CoreTest : public testing::Test {
 protected:
  // Puts the text straight into Core's configuration without a file. A failed ASSERT ends only
  // this helper and marks the test as failed; the test body itself carries on.
  void Configure(const char* json) { ASSERT_TRUE(Core::Config().LoadFromText(json)); }
  std::vector<std::string> Errors() const { return console_.Texts(engine::LogType::Error); }

  ConsoleCapture console_;
  EventCounts events_;
};

// [SECTION] Start-up order and lookups

TEST_F(CoreTest, StartsInDependencyOrderAndWaitsForAsynchronousServices) {
  // CrossPromo is registered first although it must start last, so the order seen below comes from
  // the dependencies and not from the registration.
  Core::Types().Register<CrossPromo>().Register<Assets, IAssets>().Register<Consent, IConsent>();
  Core::Initialize();
  // Assets and Consent come first (CrossPromo requires one and waits for the other); Consent has
  // not reported yet, so start-up waits.
  EXPECT_THAT(Journal(), ElementsAre("init test.Assets", "init test.Consent"));
  EXPECT_TRUE(Core::IsInitializing());
  EXPECT_EQ(events_.succeeded, 0);

  // Consent resumes inside this call, and CrossPromo is started before it returns. That is why the
  // journal can be checked at once, without stepping a frame.
  Consent::Gate()->SetValue();
  EXPECT_THAT(Journal(), ElementsAre("init test.Assets", "init test.Consent", "ready test.Consent",
                                     "init test.CrossPromo"));
  EXPECT_TRUE(Core::IsInitialized());
  EXPECT_FALSE(Core::IsInitializing());
  EXPECT_EQ(events_.will, 1);
  EXPECT_EQ(events_.succeeded, 1);
  // The two lines of each service stand together because the next one starts only when the one
  // before has finished. Consent's success line is thus written after the gate opens, not when
  // Initialize returns.
  EXPECT_THAT(console_.Texts(engine::LogType::Log),
              ElementsAre("Will initialize service synch: test.Assets",
                          "'test.Assets' initialization finished with success.",
                          "Will initialize service async: test.Consent",
                          "'test.Consent' initialization finished with success.",
                          "Will initialize service synch: test.CrossPromo",
                          "'test.CrossPromo' initialization finished with success."));
}

TEST_F(CoreTest, ServicesAreFoundByClassAndByRegisteredInterface) {
  Core::Types().Register<Assets, IAssets>().Register<Consent, IConsent>();
  EXPECT_EQ(Core::GetService<IAssets>(), nullptr);  // nothing before start-up
  // The gate stays closed in this test, so the lookups below are answered while Core is still
  // waiting for Consent.
  Core::Initialize();
  auto* assets = Core::GetService<Assets>();
  ASSERT_NE(assets, nullptr);
  // The cast matters: IAssets is the second base of Assets, so its part of the object usually lies
  // at a different address from the object itself.
  EXPECT_EQ(Core::GetService<IAssets>(), static_cast<IAssets*>(assets));
  EXPECT_NE(Core::GetService<IConsent>(), nullptr);
  EXPECT_EQ(Core::GetService<IData>(), nullptr);  // not in this build
  EXPECT_EQ(Core::GetService<CrossPromo>(), nullptr);
  // No frame host service is registered in this test, so the accessor gives null.
  EXPECT_EQ(Core::FrameHost(), nullptr);
}

// [SECTION] Refusals and failures

TEST_F(CoreTest, ASecondInitializeIsRefusedWhileRunningAndWhenDone) {
  Core::Types().Register<Assets, IAssets>().Register<Consent, IConsent>();
  Core::Initialize();
  ASSERT_TRUE(Core::IsInitializing());
  // Called while Consent is still waiting. It must neither start services again nor replace the
  // open gate, so the same gate can finish the first run below.
  Core::Initialize();
  EXPECT_THAT(
      console_.Texts(engine::LogType::Warning),
      ElementsAre(
          "Core is in process of initialization. Cannot Initialize it again until current initialization "
          "process fails or until it's deinitialized."));
  Consent::Gate()->SetValue();
  ASSERT_TRUE(Core::IsInitialized());
  Core::Initialize();
  // Uses Contains because the warning from the first refusal is still in the capture.
  EXPECT_THAT(console_.Texts(engine::LogType::Warning),
              Contains("Core is already initialized. Cannot initialize it again until it's deinitialized."));
  // Each service started once over all three calls to Initialize.
  EXPECT_THAT(Journal(), ElementsAre("init test.Assets", "init test.Consent", "ready test.Consent"));
  EXPECT_EQ(events_.will, 1);
  EXPECT_EQ(events_.succeeded, 1);
}

TEST_F(CoreTest, ServicesWaitingForEachOtherFailWithTheCycle) {
  Core::Types().Register<Assets, IAssets>().Register<CycleA>().Register<CycleB>();
  Core::Initialize();
  EXPECT_THAT(Errors(),
              ElementsAre("Core initialization failed. Cyclic dependency between services found. Details can "
                          "be found in inner exception:\n'The services wait for each other: test.CycleA -> "
                          "test.CycleB -> test.CycleA'"));
  // The cycle is found before anything starts, so even Assets, which has no part in it, is left
  // alone and nothing needs tearing down.
  EXPECT_THAT(Journal(), IsEmpty());
  EXPECT_EQ(events_.failed, 1);
  EXPECT_FALSE(Core::IsInitialized());
  EXPECT_FALSE(Core::IsInitializing());
}

struct FailureCase {
  const char* name;
  const char* config;
  // Copied into Failing() before the start. It must not be empty, because the test uses its first
  // name to build the expected log line.
  std::vector<std::string> failing;
  bool succeeds;
  // The complete journal, so a service that starts or stops unexpectedly fails the case as well.
  std::vector<std::string> journal;
};
void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class CoreFailures : public CoreTest, public testing::WithParamInterface<FailureCase> {};

// The dependencies give the order Assets, Breaks, Later, while BreaksSoftly was registered last.
// When the failure of Breaks counts, neither of the last two starts, and what did start is torn
// down in reverse, with the failed service first. When a failure is ignored, start-up carries on
// and no "deinit" lines appear.
INSTANTIATE_TEST_SUITE_P(
    Cases, CoreFailures,
    testing::Values(
        FailureCase{"StopsStartUpAndTearsDownWhatStarted",
                    "{}",
                    {"test.Breaks"},
                    false,
                    {"init test.Assets", "init test.Breaks", "deinit test.Breaks", "deinit test.Assets"}},
        FailureCase{"IgnoredByConfiguration",
                    R"({"servicesFacade": {"ignoredInitializationFailureTypes": ["test.Breaks"]}})",
                    {"test.Breaks"},
                    true,
                    {"init test.Assets", "init test.Breaks", "init test.Later", "init test.BreaksSoftly"}},
        FailureCase{"IgnoredByDeclaration",
                    "{}",
                    {"test.BreaksSoftly"},
                    true,
                    {"init test.Assets", "init test.Breaks", "init test.Later", "init test.BreaksSoftly"}}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_P(CoreFailures, FailedService) {
  Configure(GetParam().config);
  Failing() = GetParam().failing;
  // Later is registered first but waits for Breaks, which waits for Assets, so the expected
  // journals do not follow the registration order.
  Core::Types().Register<Later>().Register<Assets, IAssets>().Register<Breaks>().Register<BreaksSoftly>();
  Core::Initialize();
  EXPECT_EQ(Core::IsInitialized(), GetParam().succeeds);
  EXPECT_EQ(events_.succeeded, GetParam().succeeds ? 1 : 0);
  EXPECT_EQ(events_.failed, GetParam().succeeds ? 0 : 1);
  EXPECT_EQ(Journal(), GetParam().journal);
  // The failure is logged in every case, also where it is ignored and start-up succeeds.
  EXPECT_THAT(console_.Texts(),
              Contains("'" + GetParam().failing[0] + "' initialization finished with failure."));
  if (!GetParam().succeeds) {
    // The name can be written out here because the one case that does not succeed is the one where
    // Breaks fails.
    EXPECT_THAT(Errors(),
                Contains("Core initialization failed. Service that failed to initialize is 'test.Breaks'"));
    EXPECT_EQ(Core::GetService<Assets>(), nullptr);  // services exist only after a successful start
  }
}

TEST_F(CoreTest, AFailingAsynchronousServiceStopsStartUp) {
  Core::Types().Register<Consent, IConsent>().Register<CrossPromo>().Register<Assets, IAssets>();
  Core::Initialize();
  // The exception surfaces at the co_await inside Consent, so its "ready" line is missing from the
  // journal. The service is still told to deinitialize, as a synchronous one that fails would be.
  Consent::Gate()->SetException(std::make_exception_ptr(std::runtime_error("no answer")));
  // Consent was registered first and was still waiting, so Assets and CrossPromo had not started
  // and have nothing to undo.
  EXPECT_THAT(Journal(), ElementsAre("init test.Consent", "deinit test.Consent"));
  EXPECT_THAT(Errors(),
              ElementsAre("Asynchronous service initialization failed:\nstd::runtime_error: no answer",
                          "Core initialization failed. Service that failed to initialize is 'test.Consent'"));
  EXPECT_EQ(events_.failed, 1);
  EXPECT_FALSE(Core::IsInitializing());
}

struct ChoiceCase {
  const char* name;
  // Placed as the value of "assetsServiceType" in the configuration built by the test.
  const char* configured;
  const char* chosen;  // null: start-up fails
  // Set only when chosen is null. It is the whole expected message, not just its beginning.
  const char* error;
};
void PrintTo(const ChoiceCase& c, std::ostream* os) {
  *os << c.name;
}

class CoreChoices : public CoreTest, public testing::WithParamInterface<ChoiceCase> {};

// A registered class of another interface and a name that nobody registered are refused with the
// same message, so the two need no separate handling by whoever reads the log.
INSTANTIATE_TEST_SUITE_P(
    Cases, CoreChoices,
    testing::Values(
        ChoiceCase{"EmptyEntryTakesTheDeclaredDefault", "", "test.Assets", nullptr},
        ChoiceCase{"ConfiguredClassIsUsed", "test.OtherAssets", "test.OtherAssets", nullptr},
        ChoiceCase{
            "ClassOfAnotherInterfaceIsRefused", "test.Consent", nullptr,
            "'test.Consent' is not an implementation of 'test.IAssets'. Invalid 'Services Facade Config'."},
        ChoiceCase{
            "UnknownClassIsRefused", "test.Nothing", nullptr,
            "'test.Nothing' is not an implementation of 'test.IAssets'. Invalid 'Services Facade Config'."}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

TEST_P(CoreChoices, ImplementationOfAConfigurableInterface) {
  // Pastes the configured name between two pieces of JSON, so the name must not contain quotes or
  // backslashes. For "test.OtherAssets" the innermost object becomes {"assetsServiceType":
  // "test.OtherAssets"}.
  const std::string config = std::string(R"({"servicesFacade": {"servicesConfig": {"assetsServiceType": ")") +
                             GetParam().configured + "\"}}}";
  Configure(config.c_str());
  // Two implementations of IAssets are registered, and CrossPromo requires that interface. This is
  // no conflict here because the configuration entry settles on one of them. OtherAssets comes
  // first, so taking the default cannot be mistaken for taking the first one registered.
  Core::Types()
      .Register<OtherAssets, IAssets>()
      .Register<Assets, IAssets>()
      .Register<CrossPromo>()
      .Register<Consent, IConsent>();
  Core::Initialize();
  // When the choice is refused, Consent never starts and the gate is empty. Otherwise it has to be
  // opened, or Core would keep waiting and the ASSERT below would fail.
  if (Consent::Gate()) Consent::Gate()->SetValue();
  if (!GetParam().chosen) {
    EXPECT_THAT(Errors(), ElementsAre(GetParam().error));
    EXPECT_EQ(events_.failed, 1);
    EXPECT_THAT(Journal(), IsEmpty());
    return;
  }
  ASSERT_TRUE(Core::IsInitialized());
  // Goes sideways from the interface to the service base of the same object. The cast finds the
  // way at run time, which works because both types are polymorphic.
  const auto* assets = dynamic_cast<const CoreService*>(Core::GetService<IAssets>());
  // The class that was not chosen must give null, so this line and the next together show that
  // just one of the two is in use.
  EXPECT_EQ(Core::GetService<Assets>() != nullptr, std::string(GetParam().chosen) == "test.Assets");
  EXPECT_EQ(Core::GetService<OtherAssets>() != nullptr, std::string(GetParam().chosen) == "test.OtherAssets");
  EXPECT_NE(assets, nullptr);
  EXPECT_THAT(Journal(), Contains("init " + std::string(GetParam().chosen)));
}

// Names no configuration key, so nothing picks between PartOne and PartTwo when both are
// registered.
class IPart {
 public:
  static constexpr std::string_view TypeName = "test.IPart";
  virtual ~IPart() = default;
};
struct PartOne : Recorded<PartOne>, IPart {
  static constexpr std::string_view TypeName = "test.PartOne";
};
struct PartTwo : Recorded<PartTwo>, IPart {
  static constexpr std::string_view TypeName = "test.PartTwo";
};
// Requires two interfaces so that one start can show both problems: IAssets has no implementation
// in its test and IPart has two.
struct Needy : Recorded<Needy> {
  static constexpr std::string_view TypeName = "test.Needy";
  using RequiredServices = framework::core::RequiredServices<IAssets, IPart>;
};

TEST_F(CoreTest, MissingAndRedundantRequiredServicesAreNamed) {
  Core::Types().Register<Needy>().Register<PartOne, IPart>().Register<PartTwo, IPart>();
  Core::Initialize();
  // Both problems arrive in a single message, so the check does not stop at the first one. It runs
  // before any service starts, which is why the journal stays empty.
  EXPECT_THAT(
      Errors(),
      ElementsAre("Cannot Initialize Core. Services required by 'test.Needy' are not set up correctly.\n"
                  "Missing required services: test.IAssets\n"
                  "Redundant implementations found of required service types:\n"
                  "test.IPart: test.PartOne, test.PartTwo\n"
                  "Check Service Facade Config Node, install missing services or remove redundant "
                  "implementations of services."));
  EXPECT_EQ(events_.failed, 1);
  EXPECT_THAT(Journal(), IsEmpty());
}

// [SECTION] Tear-down

TEST_F(CoreTest, DeinitializeTearsDownNewestFirstBetweenItsEvents) {
  Core::Types().Register<Assets, IAssets>().Register<CrossPromo>().Register<Consent, IConsent>();
  bool deinitializingSeen = false;
  // Reads the flag from inside the event, because it is false again by the time Deinitialize
  // returns.
  Core::WillDeinitialize.Add([&] { deinitializingSeen = Core::IsDeinitializing(); });
  Core::Initialize();
  Consent::Gate()->SetValue();
  // Drops the start-up entries, so that the comparison below sees the tear-down alone.
  Journal().clear();
  Core::Deinitialize();
  EXPECT_TRUE(deinitializingSeen);
  EXPECT_FALSE(Core::IsDeinitializing());
  EXPECT_FALSE(Core::IsInitialized());
  // Start-up ran Assets, Consent, CrossPromo, as CrossPromo waits for Consent. The tear-down is
  // the exact reverse, so a service is still up while those that depend on it are stopped.
  EXPECT_THAT(Journal(), ElementsAre("deinit test.CrossPromo", "deinit test.Consent", "deinit test.Assets"));
  EXPECT_EQ(events_.willDeinit, 1);
  EXPECT_EQ(events_.deinitialized, 1);
  EXPECT_EQ(Core::GetService<IAssets>(), nullptr);

  Core::Initialize();  // allowed again after the tear-down
  // Initializing and not yet initialized, because this start has a new gate that nobody has
  // opened.
  EXPECT_TRUE(Core::IsInitializing());
}

TEST_F(CoreTest, ALateOutcomeAfterTearDownCountsForNothing) {
  Core::Types().Register<Consent, IConsent>().Register<CrossPromo>().Register<Assets, IAssets>();
  Core::Initialize();
  // Taken before the tear-down, so that the outcome can be delivered after Core has stopped
  // waiting for it.
  auto gate = *Consent::Gate();
  Core::Deinitialize();
  gate.SetValue();
  EXPECT_EQ(events_.succeeded, 0);
  EXPECT_FALSE(Core::IsInitialized());
  // The late result must not wake the abandoned start-up, which would otherwise go on to
  // CrossPromo.
  EXPECT_THAT(Journal(), testing::Not(Contains("init test.CrossPromo")));
}

// [SECTION] Application load

class CoreLoad : public testing::Test {
 protected:
  // Has to run before Core::Load, which reads the file from the resources path set at the end. The
  // temporary stream is closed after its statement, so the text is complete by then.
  void WriteConfig(const std::string& text) {
    std::filesystem::create_directories(harness_.DataDir() / "resources" / "Core");
    std::ofstream(harness_.DataDir() / "resources" / "Core" / "config.json") << text;
    engine::Application::SetResourcesPath(harness_.DataDir() / "resources");
  }
  // Declared before the console capture, so it is built first and destroyed last.
  testing_support::Harness harness_;
  ConsoleCapture console_;
};

TEST_F(CoreLoad, StartsFromTheConfigurationAndHostsTheDispatcher) {
  // "throwExceptions" is given as the text "True" with a capital letter and must still be read as
  // a true boolean.
  WriteConfig(
      R"({"servicesFacade": {"initializeCoreAutomatically": true}, "diagnostics": {"throwExceptions": "True"},
                  "logger": {"releaseBuildFilterSettings": {"typeFilter": 6}}})");
  Core::Types()
      .Register<Assets, IAssets>()
      .Register<framework::core::FrameHostService, framework::core::IFrameHostService>()
      .Register<framework::logging::LoggerConfiguratorService,
                framework::logging::ILoggerConfiguratorService>();
  // Reads the file, applies it and, since the file switches it on, also starts the services. There
  // is no separate call to Initialize.
  Core::Load();
  ASSERT_TRUE(Core::IsInitialized());
  EXPECT_TRUE(framework::core::Exceptions::ThrowExceptions());
  ASSERT_NE(Core::LoggerConfigurator(), nullptr);
  EXPECT_EQ(Core::LoggerConfigurator()->LoggerOutputConfig()->TypeFilter(), framework::logging::Severity{6});
  // Removes what start-up logged, so an empty console below can only mean that the Info line was
  // filtered out.
  console_.Clear();
  framework::logging::Log::Info("filtered by the logger node");
  EXPECT_THAT(console_.Lines(), IsEmpty());

  // The host object survives scene loads and runs what workers queue, once per frame.
  auto* host = framework::core::FrameworkHost::Instance();
  ASSERT_NE(host, nullptr);
  // Without this mark the object would be destroyed with its scene, and the queued work and
  // borrowed routines would stop with it.
  EXPECT_TRUE(host->GetGameObject().IsDontDestroyOnLoad());
  bool ran = false;
  // The join makes sure that the work is queued before the next check, and also that no other
  // thread is touching ran when it is read.
  std::thread([&] { framework::core::ThreadUtility::ExecuteOnMainThread([&] { ran = true; }); }).join();
  // Queuing does not run the work on the worker's thread. It waits for the frame step below.
  EXPECT_FALSE(ran);
  harness_.Step();
  EXPECT_TRUE(ran);

  // Services that are not scene objects borrow the host for their routines.
  int frames = 0;
  // The counter is a parameter and not a capture because a coroutine keeps its parameters in its
  // own frame, while captures stay behind in the lambda object.
  auto routine = [](int& counter) -> engine::Routine {
    while (true) {
      ++counter;
      co_await engine::NextFrame();
    }
  };
  Core::FrameHost()->StartRoutine(routine(frames));
  harness_.Step(3);
  // The routine runs up to its first wait as soon as it is started, which counts 1, and each of
  // the three frames adds one more, giving 4.
  EXPECT_EQ(frames, 4);
}

// The composition root's adjustment (its run's service addresses) sees the file and comes before
// anything reads the tree: here the start-up switch itself.
TEST_F(CoreLoad, TheAdjustmentChangesTheFileBeforeAnythingReadsIt) {
  WriteConfig(R"({"servicesFacade": {"initializeCoreAutomatically": false}})");
  Core::Types().Register<Assets, IAssets>();
  std::string seen;
  // The callback gets the tree after the file is in it, as seen shows, and before the start-up
  // switch is looked at, so changing the switch here decides whether Core starts.
  Core::Load([&](framework::core::Config& config) {
    seen = config.GetValue("servicesFacade/initializeCoreAutomatically");
    // Changes the value through its holder. The entry has to exist in the file, since the result
    // is used without a check.
    config.GetProperty("servicesFacade/initializeCoreAutomatically")->SetValue("true");
  });
  EXPECT_EQ(seen, "false");
  EXPECT_TRUE(Core::IsInitialized());
}

TEST_F(CoreLoad, ACorruptConfigurationLeavesARunningProgramWithDefaults) {
  // The text breaks off after the switch was set to true. Nothing from a file that cannot be
  // parsed may take effect, so the switch must not start Core.
  WriteConfig("{\"servicesFacade\": {\"initializeCoreAutomatically\": true,");
  Core::Types().Register<Assets, IAssets>();
  Core::Load();
  EXPECT_THAT(console_.Texts(engine::LogType::Error),
              ElementsAre("Corrupted config file. Check config.json.",
                          testing::StartsWith("Json deserialization exception.\n")));
  EXPECT_FALSE(Core::IsInitialized());  // starting automatically is not the default
  EXPECT_FALSE(framework::core::Exceptions::ThrowExceptions());
  framework::core::Exceptions::Throw(std::logic_error("soft"));  // returns: the program keeps running
  console_.Clear();
  // No logger service is registered and no logger settings were loaded, so this shows that Info
  // lines reach the console by default.
  framework::logging::Log::Info("still logged");
  EXPECT_THAT(console_.Texts(), ElementsAre("still logged"));
  Core::Initialize();  // and the framework can still be started by hand
  EXPECT_TRUE(Core::IsInitialized());
}

}  // namespace
