// Hostile and broken input for the whole program. Each row is one small mutation of a copy of
// content/, of a data folder that holds saved progress, or of the flags, and what must come of it:
// refused with a message naming the culprit, played with a warning, or played with its progress
// reported unsaved; and in every case the saved progress is never lost or overwritten by a worse one.
// Later parsers add their rows here.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <regex>
#include <sstream>

#include "engine/Preferences.h"
#include "tests/e2e/RunRoadside.h"

namespace {

namespace fs = std::filesystem;
using engine::detail::PrefEntries;

enum class Outcome {
  Refused,   // exit non-zero before anything is played; the saved progress is byte for byte the same
  Played,    // exit 0, vehicles paid, the progress saved
  Unsaved,   // played, exit non-zero, the report says the progress was not saved, the last file is intact
  NoReport,  // played and saved, exit non-zero because an output file (report, labels) could not be written
  Failed,    // played to the end, saved and reported, exit non-zero: the run could not do all it was asked
};

// A row that names no exit status accepts any its outcome allows.
constexpr int kAnyStatus = -1;

struct Case {
  fs::path content;  // a copy of content/
  fs::path data;     // a data folder holding the progress below
  std::string flags;
  fs::path report;
};

struct Row {
  const char* name;
  std::function<void(Case&)> mutate;
  Outcome outcome;
  const char*
      message;  // a text the program's console or log file must contain (empty: nothing in particular)
  int exitStatus = kAnyStatus;  // the exit status, from the table in --help
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Replaces the first match of `pattern` in a content file; the row fails if there is none, so a
// content change cannot quietly make a row test nothing.
void Edit(const Case& c, const std::string& file, const std::string& pattern,
          const std::string& replacement) {
  const fs::path path = c.content / "resources" / file;
  const std::string text = ReadFile(path);
  const std::regex re(pattern);
  ASSERT_TRUE(std::regex_search(text, re)) << pattern << " not in " << file;
  WriteFile(path, std::regex_replace(text, re, replacement, std::regex_constants::format_first_only));
}

void Remove(const Case& c, const std::string& file) {
  ASSERT_TRUE(fs::remove(c.content / "resources" / file)) << file;
}

// Progress a player might have: a few coins, level 2, half-way to level 3.
PrefEntries SavedProgress() {
  return {{"coins", std::string("1500")}, {"experience", 150.0f}, {"level", 2}, {"world", 0}};
}

void Store(const Case& c, PrefEntries entries) {
  fs::create_directories(c.data);
  WriteFile(c.data / engine::detail::kPreferencesFile, engine::detail::EncodePreferences(entries));
}

void StoreWith(const Case& c, const std::string& key, engine::detail::PrefValue value) {
  PrefEntries entries = SavedProgress();
  entries[key] = std::move(value);
  Store(c, std::move(entries));
}

// A fault plan in the case's folder, named on the command line.
void FaultPlan(Case& c, const std::string& plan) {
  const fs::path file = c.data.parent_path() / "faults.json";
  WriteFile(file, plan);
  c.flags += " --services-faults '" + file.string() + "'";
}

void Fifo(const fs::path& path) {
  fs::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
}

void WritePlist(const Case& c, const std::string& bytes) {
  WriteFile(c.content / "resources/Android/AndroidConfiguration.plist", bytes);
}

// A binary property list {"appId": "x\0"} with its string in UTF-16, where libplist keeps the NUL.
std::string BinaryPlistWithNul() {
  const unsigned char bytes[] = {'b',  'p', 'l', 'i', 's', 't', '0', '0',
                                 0xD1, 1,   2,                             // the root: one key, one value
                                 0x55, 'a', 'p', 'p', 'I', 'd',            // "appId"
                                 0x62, 0,   'x', 0,   0,                   // "x\0", two UTF-16 units
                                 8,    11,  17,                            // where the three objects start
                                 0,    0,   0,   0,   0,   0,   1,   1,    // one-byte offsets and references
                                 0,    0,   0,   0,   0,   0,   0,   3,    // three objects
                                 0,    0,   0,   0,   0,   0,   0,   0,    // the root is the first
                                 0,    0,   0,   0,   0,   0,   0,   22};  // the offsets' place
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const int kIntMax = std::numeric_limits<int>::max();

const Row kRows[] = {
    // content/
    {"SceneFileMissing", [](Case& c) { Remove(c, "Scenes/Scene3.json"); }, Outcome::Refused,
     "Scenes/Scene3.json is missing", 4},
    {"ContentFolderMissing", [](Case& c) { c.content = c.content.parent_path() / "no-content"; },
     Outcome::Refused, "no-content (--content) does not exist or is not a folder", 4},
    {"TemplateFileMissing", [](Case& c) { Remove(c, "Prefabs/Vehicles.json"); }, Outcome::Refused,
     "Prefabs/Vehicles.json is missing"},
    {"NegativeMaxParticlesInAPrefab",
     [](Case& c) { Edit(c, "Prefabs/Station.json", R"("maxParticles": \d+)", R"("maxParticles": -1)"); },
     Outcome::Refused, R"("maxParticles" is -1)"},
    {"MaxParticlesBeyondInt",
     [](Case& c) {
       Edit(c, "Prefabs/Vehicles.json", R"("maxParticles": \d+)", R"("maxParticles": 4294967296)");
     },
     Outcome::Refused, "the template \"Vehicles/Hatchback\": the number"},
    {"WorldPriceBeyond64Bits",
     [](Case& c) { Edit(c, "Game/Worlds.json", R"("price": \d+)", R"("price": 1e30)"); }, Outcome::Refused,
     R"(world 0: "price" is 1e+30)"},
    {"WorldFactorBeyondFloat",
     [](Case& c) { Edit(c, "Game/Worlds.json", R"("defaultFactor": [\d.]+)", R"("defaultFactor": 1e300)"); },
     Outcome::Refused, R"("defaultFactor" is 1e+300)"},
    {"WorldIdFractional", [](Case& c) { Edit(c, "Game/Worlds.json", R"("id": 1\b)", R"("id": 1.5)"); },
     Outcome::Refused, R"("id" is 1.5)"},
    {"VehicleLevelBeyondInt",
     [](Case& c) { Edit(c, "Game/Vehicles.json", R"("level": \d+)", R"("level": 3e9)"); }, Outcome::Refused,
     R"("level" is 3000000000)"},
    {"VehicleModelWithoutTemplate",
     [](Case& c) { Edit(c, "Game/Vehicles.json", R"("model": "[^"]+")", R"("model": "Vehicles/Nothing")"); },
     Outcome::Refused, "\"Vehicles/Nothing\", which no template file defines"},
    {"PumpCurveKeyNotANumber",
     [](Case& c) { Edit(c, "Game/Pumps.json", R"("value": [\d.]+)", R"("value": "big")"); }, Outcome::Refused,
     R"("value" is "big", not a number)"},
    {"SceneWithoutTheFirstPump", [](Case& c) { Edit(c, "Scenes/Scene1.json", R"("id": 1,)", R"("id": 2,)"); },
     Outcome::Refused, "Scenes/Scene1.json: no pump has the id 1"},
    {"SceneSpawnerWithoutVehicles",
     [](Case& c) { Edit(c, "Scenes/Scene2.json", R"("instancesCount": \d+)", R"("instancesCount": 0)"); },
     Outcome::Refused, R"(Scenes/Scene2.json: bad field: "instancesCount" is 0)"},
    {"SceneNumberBeyondFloat",
     [](Case& c) { Edit(c, "Scenes/Scene4.json", R"("fieldOfView": \d+)", R"("fieldOfView": 1e300)"); },
     Outcome::Refused, "Scenes/Scene4.json: the number"},
    {"SceneFieldOfTheWrongType",
     [](Case& c) { Edit(c, "Scenes/Scene1.json", R"("fieldOfView": \d+)", R"("fieldOfView": "wide")"); },
     Outcome::Refused, R"("fieldOfView" is "wide", not a number)"},
    {"SceneNotJson", [](Case& c) { WriteFile(c.content / "resources/Scenes/Scene5.json", "{\"name\": "); },
     Outcome::Refused, "Scenes/Scene5.json is not a JSON object"},
    {"TranslationFileNestedDeep",
     [](Case& c) {
       WriteFile(c.content / "resources/Localization/german.json",
                 R"({"x": )" + std::string(100000, '[') + std::string(100000, ']') + "}");
       c.flags += " --language German";
     },
     Outcome::Played,
     "Translation file Localization/german.json is not a JSON object (the JSON nests deeper than 64 "
     "levels); its texts are left out."},
    {"AnimationTimingBeyondFloat",
     [](Case& c) { Edit(c, "UI/Animations.json", R"("duration": [\d.]+)", R"("duration": 1e40)"); },
     Outcome::Played, R"(UI/Animations.json: panels.)"},

    // Outside input that once crashed a start: the materials, and what the SDK reads (its local
    // configuration is left out when refused, and the start goes on without it)
    {"MaterialEmissionBeyondFloat",
     [](Case& c) { Edit(c, "Materials.json", R"("emission": \[1,)", R"("emission": [1e308,)"); },
     Outcome::Refused, R"(Materials.json: material "Vehicle Brake STOP": bad field: "emission" is 1e+308)"},
    {"SceneNestedDeep",
     [](Case& c) {
       WriteFile(c.content / "resources/Scenes/Scene5.json",
                 R"({"name": "x", "deep": )" + std::string(100000, '[') + std::string(100000, ']') + "}");
     },
     Outcome::Refused, "Scenes/Scene5.json is not a JSON object: the JSON nests deeper than 64 levels"},
    {"PlistBinaryWithNul", [](Case& c) { WritePlist(c, BinaryPlistWithNul()); }, Outcome::Played,
     "'Android/AndroidConfiguration' is unusable: a key or string of the property list holds a NUL "
     "character"},
    {"PlistMillionUnclosedArrays",
     [](Case& c) {
       std::string text = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>appId</key>";
       for (int i = 0; i < 1000000; ++i)
         text += "<array>";
       WritePlist(c, text);
     },
     Outcome::Played, "'Android/AndroidConfiguration' is unusable: the property list has"},
    {"PlistAppIdNotUtf8",
     [](Case& c) {
       Edit(c, "Android/AndroidConfiguration.plist", "com.tarvolo.roadside", "com.tarvolo.\xff\xfe");
     },
     Outcome::Played, "AdImpressionTracker :: SendingImpressionData :: OK"},
    {"PlistWaitsNotNumbers",
     [](Case& c) {
       Edit(c, "Android/AndroidConfiguration.plist", R"((delay_for_remote_config</key>\s*<string>)[^<]*)",
            "$1nan");
       Edit(c, "Android/AndroidConfiguration.plist", R"((deepling_wait_time</key>\s*<string>)[^<]*)", "$1-5");
     },
     Outcome::Played, R"("deepling_wait_time" is "-5", not a number of seconds from 0 to 600; using 6)"},
    {"LifetimeRevenueNaN", [](Case& c) { StoreWith(c, "QV_LIFETIME_REVENUE", std::string("nan")); },
     Outcome::Played, R"(lifetime revenue "nan" is not a finite, non-negative number)"},
    {"RemoteConfigNestedDeep",
     [](Case& c) {
       const fs::path served = c.content.parent_path() / "deep-remote-config.json";
       WriteFile(served, R"({"STORE_VERSION": "1.4.0", "a": )" + std::string(100000, '[') +
                             std::string(100000, ']') + "}");
       c.flags += " --remote-config '" + served.string() + "'";
     },
     Outcome::Played,
     R"(the fetched configuration is unusable (the JSON value of "a" is a list or an object where only plain values belong))"},
    {"StoredImpressionNestedDeep",
     [](Case& c) {
       StoreWith(c, "MP_IMP_LIST",
                 R"([{"n": 1}, {"n": )" + std::string(100000, '[') + std::string(100000, ']') + "}]");
     },
     Outcome::Played, "Can't Deserialize impression list :: the JSON nests deeper than 64 levels"},
    {"DisplayedAdsCountAtIntMax", [](Case& c) { StoreWith(c, "qv_displayed_ads_count", kIntMax); },
     Outcome::Played, R"(Stored count "qv_displayed_ads_count" is 2147483647)"},
    {"ShowedVideoCountAtIntMax", [](Case& c) { StoreWith(c, "qvsdk_showed_video", kIntMax); },
     Outcome::Played, R"(Stored count "qvsdk_showed_video" is 2147483647)"},

    // The data folder
    {"FifoAsThePreferencesFile", [](Case& c) { Fifo(c.data / "playerprefs.txt"); }, Outcome::Played,
     "not a regular file"},
    {"FifoAsThePreviousCopy",
     [](Case& c) {
       fs::remove(c.data / "playerprefs.txt");
       Fifo(c.data / "playerprefs.txt.prev");
     },
     Outcome::Played, "its previous copy is damaged (not a regular file)"},
    {"FifoAsTheTemporaryFile", [](Case& c) { Fifo(c.data / "playerprefs.txt.tmp"); }, Outcome::Played, ""},
    {"ExperienceNaN", [](Case& c) { StoreWith(c, "experience", kNaN); }, Outcome::Played,
     R"("experience" is nan)"},
    {"ExperienceInfinite",
     [](Case& c) { StoreWith(c, "experience", std::numeric_limits<float>::infinity()); }, Outcome::Played,
     R"("experience" is inf)"},
    {"ExperienceHuge", [](Case& c) { StoreWith(c, "experience", 3e38f); }, Outcome::Played,
     R"("experience" is 3e+38)"},
    {"LevelAtIntMax", [](Case& c) { StoreWith(c, "level", kIntMax); }, Outcome::Played,
     R"("level" is 2147483647)"},
    {"LevelVehiclesAtIntMax", [](Case& c) { StoreWith(c, "level_vehicles", kIntMax); }, Outcome::Played,
     R"("level_vehicles" is 2147483647)"},
    {"PumpsAtIntMin", [](Case& c) { StoreWith(c, "world_pumps_1", std::numeric_limits<int>::min()); },
     Outcome::Played, R"("world_pumps_1" is -2147483648)"},
    {"ExperienceRewardNaN", [](Case& c) { StoreWith(c, "world_experience_reward_1", kNaN); }, Outcome::Played,
     R"("world_experience_reward_1" is nan)"},
    {"CoinsAsAnIntegerEntry", [](Case& c) { StoreWith(c, "coins", 1500); }, Outcome::Played,
     R"("coins" is an integer entry (1500))"},
    {"CoinsNotANumber", [](Case& c) { StoreWith(c, "coins", std::string("lots")); }, Outcome::Played,
     R"("coins" is not a 64-bit integer: "lots")"},
    {"DataFolderUnwritable",
     // Root may write anywhere, so an unwritable place is made with a directory where the temporary
     // file has to go.
     [](Case& c) { fs::create_directories(c.data / "playerprefs.txt.tmp"); }, Outcome::Unsaved,
     "this run's progress could not be saved to", 6},
    // A folder that exists but takes no file, even from root: found before anything is played.
    {"DataFolderTakesNoFiles", [](Case& c) { c.data = "/proc/self"; }, Outcome::Refused,
     "the data folder /proc/self cannot be written", 6},

    {"AssetMetaNestedDeep",
     [](Case& c) {
       fs::create_directories(c.data / "Temp");
       WriteFile(c.data / "Temp/deep.meta", R"({"fileVersion": 1, "fileExtension": ".png", "x": )" +
                                                std::string(100000, '[') + std::string(100000, ']') + "}");
       WriteFile(c.data / "Temp/deep.png", "\x89PNG\r\n\x1a\n");
     },
     Outcome::Played, "Ignoring the damaged asset meta file 'Temp/deep.meta'."},
    {"FifoAsTheServicesPortFile", [](Case& c) { Fifo(c.data / "local-services-port"); }, Outcome::Played,
     "local-services-port: not a regular file"},

    // The device profile
    {"DeviceProfileIsDevZero", [](Case& c) { c.flags += " --device /dev/zero"; }, Outcome::Refused,
     "device profile /dev/zero: cannot read the file (not a regular file)"},
    {"DeviceProfileIsAFifo",
     [](Case& c) {
       Fifo(c.data.parent_path() / "fifo.json");
       c.flags += " --device '" + (c.data.parent_path() / "fifo.json").string() + "'";
     },
     Outcome::Refused, "fifo.json: cannot read the file (not a regular file)"},
    {"DeviceProfileNestedDeeply",
     [](Case& c) {
       WriteFile(c.data.parent_path() / "deep.json", "{\"name\": " + std::string(100000, '[') + "}");
       c.flags += " --device '" + (c.data.parent_path() / "deep.json").string() + "'";
     },
     Outcome::Refused, "deep.json: not valid JSON: the JSON nests deeper than 16 levels"},

    // The flags
    {"SecondsNaN", [](Case& c) { c.flags += " --seconds nan"; }, Outcome::Refused, "--seconds", 2},
    {"SecondsNegative", [](Case& c) { c.flags += " --seconds -5"; }, Outcome::Refused, "--seconds"},
    {"SpeedNaN", [](Case& c) { c.flags += " --speed nan"; }, Outcome::Refused, "--speed"},
    {"SeedNegative", [](Case& c) { c.flags += " --seed -1"; }, Outcome::Refused, "--seed"},
    {"SeedPast64Bits", [](Case& c) { c.flags += " --seed 18446744073709551616"; }, Outcome::Refused,
     "--seed"},
    {"ClickAtNaN", [](Case& c) { c.flags += " --click Pumps@nan"; }, Outcome::Refused, "--click", 2},
    {"TimelineStepZero", [](Case& c) { c.flags += " --timeline-step 0"; }, Outcome::Refused,
     "--timeline-step", 2},
    {"BotUnknown", [](Case& c) { c.flags += " --bot lazy"; }, Outcome::Refused, "--bot", 2},
    {"ClickPastTheEnd", [](Case& c) { c.flags += " --click PricesButton@61"; }, Outcome::Refused,
     "--click PricesButton@61 is past the end of the run (60 simulated seconds)", 2},
    {"ClickOnAMissingWidget", [](Case& c) { c.flags += " --click NoSuchWidget@5"; }, Outcome::Failed,
     "--click: no widget 'NoSuchWidget' to click at 5.00 s", 5},
    {"ClickIfShownOnAMissingWidget", [](Case& c) { c.flags += " --click-if-shown NoSuchWidget@5"; },
     Outcome::Played, "--click-if-shown: no widget 'NoSuchWidget' to click at 5.00 s; skipped", 0},
    {"ScreenshotAtNaN", [](Case& c) { c.flags += " --screenshot-at nan:shot.png"; }, Outcome::Refused,
     "--screenshot-at wants SECONDS:FILE", 2},
    {"ScreenshotAtPastTheEnd", [](Case& c) { c.flags += " --screenshot-at 75:shot.png"; }, Outcome::Refused,
     "--screenshot-at 75:shot.png is past the end of the run (60 simulated seconds)", 2},
    {"InspectAtWithoutFile", [](Case& c) { c.flags += " --inspect-at 30"; }, Outcome::Refused,
     "--inspect-at wants SECONDS:FILE", 2},
    {"InspectAtPastTheEnd", [](Case& c) { c.flags += " --inspect-at 90:model.json"; }, Outcome::Refused,
     "--inspect-at 90:model.json is past the end of the run (60 simulated seconds)", 2},
    {"AdsTraceInAMissingFolder", [](Case& c) { c.flags += " --ads-trace /nonexistent/trace.jsonl"; },
     Outcome::Refused, "cannot write ads trace /nonexistent/trace.jsonl: No such file or directory", 6},
    {"LanguageUnknown", [](Case& c) { c.flags += " --language Klingon"; }, Outcome::Refused,
     "--language 'Klingon' is not a language of the configuration; it has English, German, Russian", 2},
    {"LanguageMisspelt", [](Case& c) { c.flags += " --language Chinese"; }, Outcome::Refused,
     "--language 'Chinese' is not a language of the configuration", 2},
    {"LanguageEmpty", [](Case& c) { c.flags += " --language ''"; }, Outcome::Refused,
     "--language wants a language name", 2},
    {"LanguageInOtherLetterCase", [](Case& c) { c.flags += " --language german"; }, Outcome::Played, "", 0},
    {"DeviceProfileMissing", [](Case& c) { c.flags += " --device /nonexistent/phone.json"; },
     Outcome::Refused, "--device /nonexistent/phone.json: No such file or directory", 3},
    {"RemoteConfigMissing", [](Case& c) { c.flags += " --remote-config /nonexistent/remote.json"; },
     Outcome::Refused, "--remote-config /nonexistent/remote.json: No such file or directory", 3},
    {"FaultPlanMissing", [](Case& c) { c.flags += " --services-faults /nonexistent/faults.json"; },
     Outcome::Refused, "--services-faults: cannot read /nonexistent/faults.json: No such file or directory",
     3},
    {"FaultPlanMisspeltKey",
     [](Case& c) { FaultPlan(c, R"({"faults": [{"route": "POST /api/queue", "stauts": [500]}]})"); },
     Outcome::Refused, "faults[0].stauts: unknown field", 3},
    {"FaultPlanUnknownRoute",
     [](Case& c) { FaultPlan(c, R"({"faults": [{"route": "GET /api/queue", "status": 500}]})"); },
     Outcome::Refused, "faults[0].route: no route answers \"GET /api/queue\"", 3},
    {"ServicesLogWithOtherServices",
     [](Case& c) { c.flags += " --services http://127.0.0.1:9 --services-log services.jsonl"; },
     Outcome::Refused, "--services-log applies to the local services, which do not run with --services", 2},
    {"FaultPlanWithOtherServices",
     [](Case& c) { c.flags += " --services http://127.0.0.1:9 --services-faults faults.json"; },
     Outcome::Refused, "--services-faults applies to the local services", 2},
    {"RemoteConfigWithOtherServices",
     [](Case& c) { c.flags += " --services http://127.0.0.1:9 --remote-config remote.json"; },
     Outcome::Refused, "--remote-config applies to the local services", 2},
    {"LogFileUnwritable", [](Case& c) { c.flags += " --log /nonexistent/roadside.log"; }, Outcome::Refused,
     "--log /nonexistent/roadside.log: No such file or directory", 6},
    {"ReportOnAFullDisk", [](Case& c) { c.report = "/dev/full"; }, Outcome::NoReport,
     "cannot write report /dev/full: No space left on device", 6},
    {"LabelsOnAFullDisk", [](Case& c) { c.flags += " --labels /dev/full"; }, Outcome::NoReport,
     "cannot write labels /dev/full: No space left on device"},
};

// Test names and failure messages show the row's name rather than its bytes.
void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

class BadInput : public ::testing::TestWithParam<Row> {};

TEST_P(BadInput, IsRefusedOrPlayedAsItShouldAndLosesNoProgress) {
  const Row& row = GetParam();
  const fs::path dir = e2e::ScratchDir(std::string("bad-") + row.name);
  Case c{dir / "content", dir / "data", "--headless --quiet --seconds 60 --seed 1", dir / "report.json"};
  fs::copy(ROADSIDE_CONTENT_DIR, c.content, fs::copy_options::recursive);
  Store(c, SavedProgress());
  row.mutate(c);
  if (HasFatalFailure()) return;
  const fs::path prefs = c.data / engine::detail::kPreferencesFile;
  // (A FIFO in its place is not read: opening it would wait for a writer.)
  const std::string before = fs::is_regular_file(prefs) ? ReadFile(prefs) : std::string();

  // `timeout` turns a hang (a FIFO opened for reading blocks for ever) into a failure.
  const fs::path out = dir / "output.txt";
  const std::string cmd = "timeout 120 " + std::string(ROADSIDE_BINARY_DIR) + "/app/roadside " + c.flags +
                          " --content '" + c.content.string() + "' --data-dir '" + c.data.string() +
                          "' --report '" + c.report.string() + "' > '" + out.string() + "' 2>&1";
  const int status = std::system(cmd.c_str());
  const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const std::string output = ReadFile(out);
  // The console shows errors alone (--quiet); warnings are looked for in the log file as well.
  const std::string log = ReadFile(c.data / "roadside.log");
  const nlohmann::json report = nlohmann::json::parse(ReadFile(dir / "report.json"), nullptr, false);
  ASSERT_NE(exitCode, 124) << "hung:\n" << output;
  // A refusal is an orderly exit, never a crash; and under the sanitizers, no finding.
  EXPECT_TRUE(WIFEXITED(status)) << "killed by a signal:\n" << output;
  EXPECT_EQ(output.find("runtime error:"), std::string::npos) << output;
  EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
  EXPECT_NE((output + log).find(row.message), std::string::npos) << "no \"" << row.message << "\" in:\n"
                                                                 << output << "\nor the log file:\n"
                                                                 << log;
  if (row.exitStatus != kAnyStatus) {
    EXPECT_EQ(exitCode, row.exitStatus) << output;
  }

  const std::string after = ReadFile(prefs);
  switch (row.outcome) {
    case Outcome::Refused:
      EXPECT_NE(exitCode, 0) << output;
      EXPECT_EQ(after, before) << "the saved progress changed";
      EXPECT_TRUE(report.is_discarded()) << "a refused run wrote a report";
      break;
    case Outcome::Played:
    case Outcome::Failed:
      EXPECT_EQ(exitCode == 0, row.outcome == Outcome::Played) << output;
      ASSERT_TRUE(report.is_object()) << output;
      EXPECT_GT(report.value("payments", 0), 0);
      EXPECT_EQ(report.value("progress_saved", false), true);
      EXPECT_TRUE(engine::detail::ParsePreferences(after)) << "the saved file is not intact";
      break;
    case Outcome::Unsaved:
      EXPECT_NE(exitCode, 0) << output;
      ASSERT_TRUE(report.is_object()) << output;
      EXPECT_GT(report.value("payments", 0), 0);
      EXPECT_EQ(report.value("progress_saved", true), false);
      EXPECT_EQ(after, before) << "the last good file changed";
      break;
    case Outcome::NoReport:
      EXPECT_NE(exitCode, 0) << output;
      EXPECT_NE(after, before) << "the progress was not saved";
      EXPECT_TRUE(engine::detail::ParsePreferences(after));
      break;
  }
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Rows, BadInput, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
