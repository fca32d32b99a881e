// Content that reaches players without a new build: the local services serve a bundle with a sixth
// world, a long greedy run buys it and plays there, and the next run starts there again from the
// cache; a damaged, cut-off or hostile bundle is refused with a line saying why and the game plays on
// with the worlds it has.
#include <gmock/gmock.h>

#include <fstream>

#include "tests/e2e/RunRoadside.h"
#include "tests/support/ZipWriter.h"

namespace {

namespace fs = std::filesystem;

// A missing log file gives an empty string, so a HasSubstr check on it fails instead of the read
// stopping the test.
std::string Log(const fs::path& dir) {
  std::ifstream in(dir / "data" / "roadside.log");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts requests by path alone, whatever their outcome; each comparison adds 0 or 1, and a line
// without a "path" counts as 0.
int BundleRequests(const fs::path& servicesLog) {
  int n = 0;
  for (const auto& line : e2e::ReadJsonLines(servicesLog))
    n += line.value("path", "") == "/assets/bundles/world6.bundle";
  return n;
}

TEST(ContentBundle, ALongGreedyRunBuysTheServedSixthWorldAndTheNextRunStartsThereFromTheCache) {
  const auto dir = e2e::ScratchDir("bundle");
  const auto run = e2e::RunRoadside("--headless --seconds 3600 --seed 1 --quiet" + e2e::LogFlags(dir), dir);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(e2e::BrokenPromises(dir), "");
  // The count includes the served world, while "world" below is an index from 0: the sixth world
  // is 5.
  EXPECT_EQ(run.report["worlds_unlocked"], 6);
  EXPECT_EQ(run.report["world"], 5) << "the greedy player travelled to it";
  EXPECT_THAT(Log(dir),
              testing::HasSubstr(
                  "Content update: the world \"world_harbour\" (bundle \"world6\" version 1) is offered"));
  EXPECT_EQ(BundleRequests(dir / "services.jsonl"), 1);

  // Runs in the same folder on purpose, since the saved game and the cached bundle of the first
  // run are what it tests. The new seed and the short time leave the starting world to come from
  // the save.
  const auto next = e2e::RunRoadside("--headless --seconds 30 --seed 2 --quiet" + e2e::LogFlags(dir), dir);
  ASSERT_EQ(next.exitCode, 0) << next.output;
  EXPECT_EQ(next.report["world"], 5);
  EXPECT_THAT(Log(dir), testing::HasSubstr("Content update: the world bundle came from the cache"));
  // The same log path held one request after the first run, so 0 here relies on each run starting
  // its services log afresh.
  EXPECT_EQ(BundleRequests(dir / "services.jsonl"), 0) << "nothing downloaded again";
  fs::remove_all(dir);
}

// The download goes to the publisher's servers: only after the player's privacy answer, after the
// dialog closed on a device whose player accepts, never on one whose player does not answer.
TEST(ContentBundle, TheBundleIsRequestedOnlyAfterThePrivacyAnswer) {
  for (const bool answered : {true, false}) {
    SCOPED_TRACE(answered);
    const auto dir = e2e::ScratchDir("bundle-privacy");
    const std::string device = answered ? "phone.json" : "dialog-never-answered.json";
    const auto run = e2e::RunRoadside("--headless --seconds 60 --seed 1 --quiet --device '" +
                                          (fs::path(ROADSIDE_CONTENT_DIR) / "devices" / device).string() +
                                          "'" + e2e::LogFlags(dir),
                                      dir);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // A negative value means that the dialog never closed, which is what the unanswered device has
    // to give below.
    const double closed = e2e::PrivacyDialogClosedAt(dir / "device.jsonl");
    std::vector<double> requests;
    for (const auto& line : e2e::ReadJsonLines(dir / "services.jsonl"))
      if (line.value("path", "") == "/assets/bundles/world6.bundle") requests.push_back(line["time"]);
    if (answered) {
      ASSERT_GT(closed, 0);
      // Guards requests[0] on the next line and also rules out a second download.
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_GT(requests[0], closed);
    } else {
      EXPECT_LT(closed, 0);
      EXPECT_TRUE(requests.empty());
      EXPECT_THAT(Log(dir),
                  testing::HasSubstr("Content update: the world bundle waits for the privacy answer"));
    }
    fs::remove_all(dir);
  }
}

TEST(ContentBundle, DamagedCutOffAndHostileBundlesAreRefusedWithTheirReasonAndTheGamePlaysOn) {
  const auto served = fs::path(ROADSIDE_CONTENT_DIR) / "services" / "assets" / "bundles" / "world6.bundle";
  std::string good;
  {
    std::ifstream in(served, std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(in), {});
  }
  // An empty string would make the bundle cut off on disk an empty file, a different case from
  // half an archive.
  ASSERT_FALSE(good.empty()) << "the build packs the bundle";
  using testing_support::ZipEntry;
  struct Case {
    const char* name;
    // Left empty when the copied bundle should stay as it is and the fault happens on the way, in
    // the services.
    std::function<void(const fs::path& bundle)> write;  // the bundle the copied content serves
    std::string faults;
    const char* logged;
  };
  // Returns a writer that runs later, inside the loop, so it holds its own copy of the entries. A
  // failed ASSERT_TRUE in it leaves only the writer, not the test.
  const auto bundle = [](std::vector<ZipEntry> files) {
    return [files](const fs::path& path) {
      ASSERT_TRUE(testing_support::WriteBundle(path, "world6", 1, files));
    };
  };
  // Each text in the last column belongs to one check, so a bundle refused for another reason
  // fails its case. The huge entry is 9 << 20 = 9,437,184 spaces. Half a zip has lost the
  // directory at its end, hence "no whole zip archive". The world without its scene is a readable
  // archive with a world description, so it gets as far as the check for the missing file.
  const Case cases[] = {
      {"climbing out", bundle({{"../../../escape.json", "{}"}}), "", "climbs out of the bundle"},
      {"an absolute name", bundle({{"/tmp/escape.json", "{}"}}), "", "has an absolute name"},
      {"a link", bundle({{"Scenes/Scene6.json", "/etc/passwd", S_IFLNK | 0777}}), "", "is a link"},
      {"a huge entry", bundle({{"Scenes/Scene6.json", std::string(9u << 20, ' ')}}), "", "is larger than"},
      {"cut off on disk",
       [&](const fs::path& p) { std::ofstream(p, std::ios::binary) << good.substr(0, good.size() / 2); }, "",
       "no whole zip archive"},
      {"a world without its scene",
       bundle({{"Game/World.json", R"({"id": 6, "name": "world_x", "icon": "Worlds/X",
          "price": 99000000000000, "defaultFactor": 1, "wheelParticleColor": "#FFFFFFFF", "levelUpOffset": [0, 0]})"}}),
       "", "is refused: it has no Materials/World6.json"},
      {"cut off on the way",
       {},
       R"({"faults": [{"route": "GET /assets/*", "body": "truncated"}]})",
       "the world bundle did not arrive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = e2e::ScratchDir("bad-bundle");
    // Every case works on its own copy, because the next step overwrites the bundle, and the
    // shared content folder serves the other tests too.
    fs::copy(fs::path(ROADSIDE_CONTENT_DIR), dir / "content", fs::copy_options::recursive);
    if (c.write) c.write(dir / "content" / "services" / "assets" / "bundles" / "world6.bundle");
    std::string flags = " --content '" + (dir / "content").string() + "'";
    if (!c.faults.empty()) {
      std::ofstream(dir / "faults.json") << c.faults;
      flags += " --services-faults '" + (dir / "faults.json").string() + "'";
    }
    const auto run =
        e2e::RunRoadside("--headless --seconds 240 --seed 1 --quiet" + flags + e2e::LogFlags(dir), dir);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_THAT(Log(dir), testing::HasSubstr(c.logged));
    // Five worlds are there without the bundle, so a sixth would mean that the refused one was
    // offered after all.
    EXPECT_LE(run.report["worlds_unlocked"].get<int>(), 5);
    EXPECT_GT(run.report["payments"].get<int>(), 100) << "the game plays on";
    // Looks for the files that the climbing and the absolute entry names would leave outside the
    // bundle's own folder.
    EXPECT_FALSE(fs::exists(dir / "escape.json") || fs::exists("/tmp/escape.json"));
    EXPECT_EQ(e2e::BrokenPromises(dir / "report.json", dir / "device.jsonl", dir / "services.jsonl"), "");
    fs::remove_all(dir);
  }
}

}  // namespace
