// Whole-program runs with the embedded local services: the first run fetches and caches the
// creatives, the next one reuses them, faults end as they should, and a seed replays the network
// exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "services/Server.h"
#include "tests/e2e/RunRoadside.h"

namespace {

namespace fs = std::filesystem;

// Parses the log one JSON document per line, in file order. A file that cannot be opened yields an
// empty list, while a malformed or blank line makes parse throw, which ends the test as a failure.
std::vector<nlohmann::json> ReadLog(const fs::path& file) {
  std::vector<nlohmann::json> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    lines.push_back(nlohmann::json::parse(line));
  return lines;
}

// Counts only downloads of advert files: a log holding /api/queue, /creatives/a.mp4 and
// /pages/b.html gives 2, because each comparison adds 0 or 1.
int FileRequests(const std::vector<nlohmann::json>& log) {
  int n = 0;
  for (const auto& l : log) {
    // The log is const here, so operator[] cannot add a missing key: every line passed in must
    // carry a path.
    const std::string path = l["path"];
    n += path.starts_with("/creatives/") || path.starts_with("/pages/");
  }
  return n;
}

TEST(CrossPromoRun, AFreshFolderFetchesAndCachesTheCreativesAndTheNextRunReusesThem) {
  const auto dir = e2e::ScratchDir("crosspromo");
  // Both runs share these arguments and the folder, so the data left by the first run is the only
  // thing that can change what the second one fetches.
  const std::string args =
      "--headless --quiet --seconds 20 --seed 5 --services-log '" + (dir / "log.jsonl").string() + "'";
  auto first = e2e::RunRoadside(args, dir);
  ASSERT_EQ(first.exitCode, 0) << first.output;
  EXPECT_EQ(e2e::BrokenPromises(dir / "report.json", {}, dir / "log.jsonl"), "");
  const auto& cp = first.report["crosspromo"];
  EXPECT_EQ(cp["queue_attempts"], 1);
  EXPECT_EQ(cp["queue_statuses"], nlohmann::json::parse("[200]"));
  EXPECT_LE(cp["peak_concurrent_downloads"].get<int>(), 3);
  EXPECT_GT(cp["creatives_cached"]["files"].get<int>(), 0);
  for (const char* unit : {"Banner", "EmbeddedSquare", "Interstitial", "Rewarded"})
    EXPECT_EQ(cp["ads_available"][unit]["default"], true) << unit;
  const auto log = ReadLog(dir / "log.jsonl");
  // The first cross-promotion request is the waterfall's (the world bundle may come before it).
  const auto firstRequest = std::find_if(log.begin(), log.end(), [](const nlohmann::json& l) {
    // value() supplies an empty path where the key is absent, so such a line is not skipped as a
    // bundle request.
    return !l.value("path", "").starts_with("/assets/bundles/");
  });
  // The iterator is dereferenced next, so an empty or bundle-only log has to stop the test here.
  ASSERT_NE(firstRequest, log.end());
  EXPECT_EQ((*firstRequest)["path"], "/api/queue");
  EXPECT_GT(FileRequests(log), 0);
  // Every creative has its meta file, and nothing lives outside the data folder.
  int metas = 0;
  // The iterator throws if data/Temp does not exist, so this also needs the first run to have
  // created the cache folder.
  for (const auto& e : fs::recursive_directory_iterator(dir / "data" / "Temp"))
    metas += e.path().extension() == ".meta";
  EXPECT_EQ(metas, cp["creatives_cached"]["files"].get<int>());

  auto second = e2e::RunRoadside(args, dir);
  ASSERT_EQ(second.exitCode, 0) << second.output;
  EXPECT_EQ(e2e::BrokenPromises(dir / "report.json", {}, dir / "log.jsonl"), "");
  // The count can reach 0 only if the second run starts its log afresh, since the first run wrote
  // file requests to the same path.
  EXPECT_EQ(FileRequests(ReadLog(dir / "log.jsonl")), 0) << "no creative is fetched again";
  EXPECT_EQ(second.report["crosspromo"]["ads_available"]["Interstitial"]["default"], true);
  fs::remove_all(dir);
}

// The waterfall query waits for the player's privacy answer: after the popup closed on a device
// whose player accepts, never on one whose player does not answer.
TEST(CrossPromoRun, TheWaterfallIsAskedOnlyAfterThePrivacyAnswer) {
  for (const bool answered : {true, false}) {
    SCOPED_TRACE(answered);
    const auto dir = e2e::ScratchDir("privacy");
    const std::string device = answered ? "phone.json" : "dialog-never-answered.json";
    auto run = e2e::RunRoadside("--headless --quiet --seconds 30 --seed 1 --device '" +
                                    (fs::path(ROADSIDE_CONTENT_DIR) / "devices" / device).string() +
                                    "' --device-log '" + (dir / "device.jsonl").string() +
                                    "' --services-log '" + (dir / "log.jsonl").string() + "'",
                                dir);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // A negative time stands for a dialog that never closed, which is what the unanswered case
    // expects below.
    const double closed = e2e::PrivacyDialogClosedAt(dir / "device.jsonl");
    std::vector<double> queries;
    for (const auto& line : ReadLog(dir / "log.jsonl"))
      if (line["path"] == "/api/queue") queries.push_back(line["time"]);
    if (answered) {
      ASSERT_GT(closed, 0);
      // Exactly one query is required before queries[0] is read; a second query would also fail
      // here.
      ASSERT_EQ(queries.size(), 1u);
      // The two times come from different logs and are compared directly, so both must use the
      // same clock.
      EXPECT_GT(queries[0], closed);
      EXPECT_EQ(run.report["crosspromo"]["zero_identifier_sent"], false);
    } else {
      EXPECT_LT(closed, 0);
      EXPECT_TRUE(queries.empty());
      // With no query sent there is nothing to judge, so the report holds null here and not the
      // false of the answered case.
      EXPECT_TRUE(run.report["crosspromo"]["zero_identifier_sent"].is_null());
    }
    fs::remove_all(dir);
  }
}

TEST(CrossPromoRun, FaultsEndAsTheyShouldAndTheGamePlaysOn) {
  // Two 500s are retried and the third attempt's 200 brings adverts, hence 3 attempts. A 400 or an
  // unreadable body is final: 1 attempt and no adverts.
  const struct {
    const char* faults;
    int attempts;
    bool ads;
  } cases[] = {
      {R"({"faults": [{"route": "POST /api/queue", "status": [500, 500, 200]}]})", 3, true},
      {R"({"faults": [{"route": "POST /api/queue", "status": [400]}]})", 1, false},
      {R"({"faults": [{"route": "POST /api/queue", "body": "malformed"}]})", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faults);
    const auto dir = e2e::ScratchDir("faults");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the program starts and reads it.
    std::ofstream(dir / "faults.json") << c.faults;
    auto run = e2e::RunRoadside("--headless --quiet --seconds 30 --services-faults '" +
                                    (dir / "faults.json").string() + "'" + e2e::LogFlags(dir),
                                dir);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(e2e::BrokenPromises(dir), "");
    EXPECT_EQ(run.report["crosspromo"]["queue_attempts"], c.attempts);
    EXPECT_EQ(run.report["crosspromo"]["ads_available"]["EmbeddedSquare"]["default"], c.ads);
    EXPECT_GT(run.report["payments"].get<int>(), 0) << "the game played on";
    fs::remove_all(dir);
  }
}

TEST(CrossPromoRun, AnotherServerNamedWithServicesIsTheOneAsked) {
  services::ServerOptions options;
  options.contentDir = fs::path(ROADSIDE_CONTENT_DIR) / "services";
  std::string error;
  auto server = services::Server::Start(options, error);
  ASSERT_TRUE(server) << error;
  const auto dir = e2e::ScratchDir("external");
  // The address is given with a trailing slash, yet the paths checked below start with a single
  // one, so joining them must not double it.
  auto run = e2e::RunRoadside("--headless --quiet --seconds 10 --services " + server->Url() + "/", dir);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.report["crosspromo"]["queue_statuses"], nlohmann::json::parse("[200]"));
  // The server runs inside the test process, so its own record shows who was asked, with no
  // services log needed.
  const auto requests = server->Requests();
  EXPECT_TRUE(
      std::any_of(requests.begin(), requests.end(), [](const auto& r) { return r.path == "/api/queue"; }));
  EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                          [](const auto& r) { return r.path == "/assets/bundles/world6.bundle"; }));
  fs::remove_all(dir);
}

TEST(CrossPromoRun, ASeedReplaysTheSameRequestsAtTheSameSimulatedTimes) {
  std::vector<std::string> logs;
  for (int i = 0; i < 2; ++i) {
    // Each pass removes its folder at the end, so the second run cannot find cached creatives and
    // skip requests the first one made.
    const auto dir = e2e::ScratchDir("replay");
    std::ofstream(dir / "faults.json") << R"({"faults": [{"route": "POST /api/queue", "status": [503]},
                                                      {"route": "GET /creatives/*", "delaySeconds": 0.7}]})";
    auto run = e2e::RunRoadside("--headless --quiet --seconds 20 --seed 9 --services-faults '" +
                                    (dir / "faults.json").string() + "' --services-log '" +
                                    (dir / "log.jsonl").string() + "'",
                                dir);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(e2e::BrokenPromises(dir / "report.json", {}, dir / "log.jsonl"), "");
    // Files download in parallel, so the order of lines may differ; what was asked when may not.
    std::vector<std::string> lines;
    // The line is taken by value because its body is rewritten before it is compared.
    for (auto line : ReadLog(dir / "log.jsonl")) {
      // The body is text that holds JSON. Parsing it lets dump() write its keys in sorted order,
      // so only content counts; an empty body becomes null because parsing empty text would throw.
      line["body"] = nlohmann::json::parse(
          line["body"].get<std::string>().empty() ? "null" : line["body"].get<std::string>());
      lines.push_back(line.dump());
    }
    std::sort(lines.begin(), lines.end());
    std::string all;
    for (const auto& l : lines)
      all += l + "\n";
    logs.push_back(all);
    fs::remove_all(dir);
  }
  // Each line keeps its time field, so a request made at another simulated moment breaks the
  // equality just as a different path would.
  EXPECT_EQ(logs[0], logs[1]);
}

}  // namespace
