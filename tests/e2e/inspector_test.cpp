// The advert inspector over whole runs: in each kind of run the trace names why adverts did not
// show (and the report counts the same refusals, the log says each one); --inspect writes a model
// that agrees with the report; a seed's trace replays exactly.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "tests/e2e/RunRoadside.h"

namespace {

namespace fs = std::filesystem;

// The single quotes keep a path with spaces as one argument in the command line, so the path
// itself must hold no single quote.
std::string Quoted(const fs::path& path) {
  return "'" + path.string() + "'";
}

std::string Device(const char* name) {
  return Quoted(fs::path(ROADSIDE_CONTENT_DIR) / "devices" / name);
}

// The phone, with every app the publisher promotes installed.
std::string PhoneWithThePromotedAppsInstalled(const fs::path& dir) {
  // The stock profile is read and changed only in memory; the copy goes to the run's own folder,
  // so other tests still see the phone as it was.
  std::ifstream in(fs::path(ROADSIDE_CONTENT_DIR) / "devices" / "phone.json");
  nlohmann::json profile = nlohmann::json::parse(in);
  std::ifstream in2(fs::path(ROADSIDE_CONTENT_DIR) / "services" / "catalog.json");
  const nlohmann::json catalog = nlohmann::json::parse(in2);
  // An absent "installedPackages" is no problem, since push_back turns the null that the lookup
  // inserts into an array. The catalogue is const, so its "games" key has to exist.
  for (const auto& game : catalog["games"])
    profile["installedPackages"].push_back(game["app_id"]);
  const auto path = dir / "installed.json";
  // The unnamed stream closes at the end of this statement, so the profile is fully written before
  // its path is handed to the program.
  std::ofstream(path) << profile.dump(2);
  return Quoted(path);
}

// Values are given as strings, numbers and booleans included ("120", "false"), which is also how
// the inspector's model shows them.
std::string RemoteConfig(const fs::path& dir, const nlohmann::json& changes) {
  return Quoted(e2e::RemoteConfigWith(dir, changes));
}

// The file name is fixed, so a second plan written to the same folder replaces the first.
std::string FaultPlan(const fs::path& dir, const std::string& plan) {
  const auto path = dir / "faults.json";
  std::ofstream(path) << plan;
  return Quoted(path);
}

struct Expected {
  const char* code;  // the reason (or the cause behind it) of at least one line
  const char* text;  // a part of that line's text ("" for any)
};

// The flags are a function because some rows must first write a file into the run's folder, which
// exists only once the test is running.
struct Scenario {
  const char* name;
  std::function<std::string(const fs::path&)> flags;
  std::vector<Expected> expected;
};

// Each row becomes one test. The expected entries are a minimum: a trace may hold other reasons
// too, and the counts are compared separately.
const Scenario kScenarios[] = {
    {"NoFillProfile",
     [](const fs::path&) { return "--device " + Device("no-fill.json"); },
     {{"no_fill", "the network has no fill: NO_FILL"}, {"show_failed", "the web view failed"}}},
    // Without the publisher's own unit to stand in, the bridge gives up on the video after its wait.
    {"NoFillAndNoneOfThePublishersOwn",
     [](const fs::path& dir) {
       return "--device " + Device("no-fill.json") + " --remote-config " +
              RemoteConfig(dir, {{"ZorqRewardedInterval", "-1"}});
     },
     {{"bridge_gave_up",
       "no video became ready within 6 s (asked every 0.5 s); the network has no fill: NO_FILL"}}},
    {"DialogNeverAnswered",
     [](const fs::path&) { return "--device " + Device("dialog-never-answered.json"); },
     {{"consent_wait", "analytics consent"}}},
    {"RemoteConfiguration500",
     [](const fs::path& dir) {
       return "--services-faults " +
              FaultPlan(
                  dir,
                  R"({"faults": [{"route": "GET /remote-config", "status": [500, 500, 500, 500, 500, 500]}]})");
     },
     {{"remote_config_wait", "(HTTP 500)"}}},
    {"PacingIntervalOf120",
     [](const fs::path& dir) {
       // The served value is 60, as the Inspect test checks, so a refusal that says "< 120 s"
       // shows that the override reached the pacing rule.
       return "--remote-config " + RemoteConfig(dir, {{"AD_INTERSTITIAL_INTERVAL", "120"}});
     },
     {{"pacing_interval", "s since the last interstitial < 120 s"}}},
    {"RotationAt3",
     [](const fs::path& dir) {
       return "--remote-config " +
              RemoteConfig(dir, {{"ZorqRewardedInterval", "3"}, {"ZorqBannerInterval", "3"}});
     },
     {{"rotation_turn", "(one show in 3)"}}},
    {"PromotedAppInstalled",
     [](const fs::path& dir) { return "--device " + PhoneWithThePromotedAppsInstalled(dir); },
     {{"promoted_app_installed", "the promoted app is installed"}}},
    {"InterstitialsOffByConfiguration",
     [](const fs::path& dir) {
       return "--remote-config " + RemoteConfig(dir, {{"AD_INTERSTITIAL_ENABLED", "false"}});
     },
     {{"disabled_by_config", "AD_INTERSTITIAL_ENABLED is false"}}},
    {"ReviewMode",
     [](const fs::path& dir) {
       return "--remote-config " + RemoteConfig(dir, {{"STORE_VERSION", "1.3.0"}});
     },
     {{"review_mode", "app 1.4.0 is newer than the store's 1.3.0"}}},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Scenario; without it a failure would print the parameter as raw bytes.
void PrintTo(const Scenario& s, std::ostream* out) {
  *out << s.name;
}

// These three outcomes pair with the three phrases searched for in the log below; a new kind of
// refusal needs adding in both places or the totals part.
bool Refusal(const std::string& outcome) {
  return outcome == "refused" || outcome == "failed" || outcome == "cancelled";
}

class TraceScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(TraceScenario, TheTraceNamesTheReasonAndTheReportAndTheLogCountTheSameRefusals) {
  const Scenario& scenario = GetParam();
  const auto dir = e2e::ScratchDir(std::string("trace-") + scenario.name);
  const auto trace = dir / "trace.jsonl";
  // The scenario's flags are evaluated while the command is put together, so the files they write
  // are there before the program starts.
  const auto run = e2e::RunRoadside(
      "--headless --seconds 300 --seed 1 --ads-trace " + Quoted(trace) + " " + scenario.flags(dir), dir);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const auto lines = e2e::ReadJsonLines(trace);
  ASSERT_FALSE(lines.empty());
  for (const Expected& e : scenario.expected) {
    bool found = false;
    // Code and text must match on the same line. The lines are const, so each needs its "reason",
    // "cause" and "outcome" keys; the text is looked up only after a code matches.
    for (const auto& line : lines)
      if ((line["reason"] == e.code || line["cause"] == e.code) &&
          line["text"].get<std::string>().find(e.text) != std::string::npos)
        found = true;
    EXPECT_TRUE(found) << "no line with " << e.code << " saying \"" << e.text << "\"";
  }

  // The report's count by reason is the trace's refusals (a reward after the wait turns its video's
  // early close into a late reward), and the log has a line for each.
  std::map<std::string, int> counted;
  int logged = 0;
  for (const auto& line : lines) {
    if (!Refusal(line["outcome"])) continue;
    ++counted[line["reason"]];
    // For example, one closed_early followed by one reward_too_late leaves 0 and 1, a total of one
    // refusal. The early close must come first in the trace, or there is nothing yet to take away.
    if (line["reason"] == "reward_too_late" && counted["closed_early"] > 0) --counted["closed_early"];
  }
  // Info lines go to the log file in the data folder (the console shows warnings and errors).
  std::ifstream log(dir / "data" / "roadside.log");
  // A log that can't be opened leaves the count at 0, which then fails against any refusals in the
  // trace.
  for (std::string text; std::getline(log, text);)
    if (text.find("[ads] ") != std::string::npos &&
        (text.find(" refused (") != std::string::npos || text.find(" failed (") != std::string::npos ||
         text.find(" cancelled (") != std::string::npos))
      ++logged;
  // Starting from an empty object rather than null lets a run without refusals equal an empty
  // object in the report.
  nlohmann::json expected = nlohmann::json::object();
  int total = 0;
  for (const auto& [code, count] : counted) {
    // Zero counts do arise: the lookup of closed_early above inserts an entry even when there was
    // none, and the decrement can bring one down to 0.
    if (count > 0) expected[code] = count;
    total += count;
  }
  // Whole objects are compared, so a reason found on one side only fails just as a differing count
  // does.
  EXPECT_EQ(run.report["ads"]["refusals"], expected);
  EXPECT_EQ(logged, total) << "one info line per refusal";
  // After a failure the folder stays, with the trace and the log to look into.
  if (!HasFailure()) fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Runs, TraceScenario, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                           // The name becomes part of the test's name, so it must be unique among
                           // the rows and hold only letters, digits or underscores.
                           return std::string(info.param.name);
                         });

TEST(Inspect, TheModelAtExitAgreesWithTheReportAndOneAtASecondIsWrittenThen) {
  const auto dir = e2e::ScratchDir("inspect");
  const auto model = dir / "model.json", early = dir / "early.json";
  const auto run = e2e::RunRoadside("--headless --seconds 600 --seed 2 --quiet --inspect " + Quoted(model) +
                                        " --inspect-at 200:" + Quoted(early),
                                    dir);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::ifstream in(model);
  // With exceptions off, a missing or broken file parses to a discarded value, and the next
  // assertion fails instead of the test throwing.
  const auto m = nlohmann::json::parse(in, nullptr, false);
  ASSERT_TRUE(m.is_object());
  const auto& report = run.report;
  EXPECT_EQ(m["refusals"], report["ads"]["refusals"]);
  EXPECT_EQ(m["shown_by_source"], report["ads"]["shown_by_source"]);
  // Without adverts the comparisons above could pass on empty counts alone.
  EXPECT_GT(m["shown_by_source"]["network"]["rewarded"].get<int>(), 0) << "a run that showed adverts";
  EXPECT_EQ(m["adapter"]["name"], report["sdk"]["adapter"]);
  EXPECT_EQ(m["start_up"]["attribution_started"], report["sdk"]["attribution_started_second"]);
  EXPECT_EQ(m["start_up"]["remote_config_started"], report["sdk"]["remote_config_started_second"]);
  EXPECT_EQ(m["start_up"]["adapter_started"], report["sdk"]["adapter_started_second"]);
  EXPECT_EQ(m["crosspromo"]["creatives_cached"], report["crosspromo"]["creatives_cached"]);
  EXPECT_NEAR(m["second"].get<double>(), report["simulated_seconds"].get<double>(), 0.05);
  // The remote values with their source, as served.
  bool interval = false;
  // The flag stays false when the key is absent, so a missing value fails as a wrong one does.
  for (const auto& v : m["remote_config"]["values"])
    if (v["key"] == "AD_INTERSTITIAL_INTERVAL") interval = v["value"] == "60" && v["source"] == "remote";
  EXPECT_TRUE(interval) << m["remote_config"].dump();
  EXPECT_EQ(m["remote_config"]["fetch"]["state"], "fetched");

  std::ifstream earlyIn(early);
  const auto e = nlohmann::json::parse(earlyIn, nullptr, false);
  ASSERT_TRUE(e.is_object());
  EXPECT_NEAR(e["second"].get<double>(), 200.0, 0.05);
  EXPECT_LE(e["decisions_heard"].get<int>(), m["decisions_heard"].get<int>());
  // A strictly smaller count at second 200 shows that the early model was taken during the run and
  // not at its end.
  EXPECT_LT(e["decisions_heard"].get<int>(), m["decisions_heard"].get<int>()) << "the run went on deciding";
  fs::remove_all(dir);
}

TEST(Inspect, ASeedsTraceReplaysExactly) {
  std::string traces[2];
  for (std::string& text : traces) {
    const auto dir = e2e::ScratchDir("replay");
    const auto trace = dir / "trace.jsonl";
    const auto run =
        e2e::RunRoadside("--headless --seconds 300 --seed 7 --quiet --ads-trace " + Quoted(trace), dir);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::ifstream in(trace);
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    // The data folder keeps progress between runs, so it must go before the second pass, which
    // uses the same folder name and has to start afresh.
    fs::remove_all(dir);
  }
  // Two missing or empty traces would compare equal, so this check is what gives the next one its
  // meaning.
  EXPECT_FALSE(traces[0].empty());
  EXPECT_EQ(traces[0], traces[1]);
}

}  // namespace
