// What the programs say: the console shows progress, warnings and errors; the log file keeps every
// line with its times; --help gives the defaults and the exit statuses both programs share.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "tests/e2e/RunRoadside.h"

namespace {

namespace fs = std::filesystem;

// Splits at newlines and drops them. A trailing newline adds no empty last element, so one printed
// line gives a vector of one and empty text gives an empty vector; the exact comparison in the
// clicks test relies on this.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// The command's exit status and what it printed (stdout and stderr).
std::pair<int, std::string> RunCommand(const std::string& command, const fs::path& dir) {
  // Each call overwrites this file, so a test may run several programs in one folder; the text of
  // an earlier call is already in its returned string.
  const fs::path out = dir / "command.txt";
  // A program that should have refused but serves instead is stopped, not waited on for ever.
  const int status = std::system(("timeout 20 " + command + " > '" + out.string() + "' 2>&1").c_str());
  std::ifstream in(out);
  // std::system returns a wait status, not the exit code itself: on Linux a program that exits
  // with 3 comes back as 768, from which WEXITSTATUS takes the 3. When timeout has to stop the
  // program it exits with 124, a status that none of the tests expect, so a server that wrongly
  // starts fails its case. -1 stands for a shell that did not exit normally.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
          std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
}

// Used with regex_match, so the whole line has to fit; a progress text with anything before it
// counts as an ordinary line and fails the check for warnings and errors.
const std::regex kProgressLine(R"(\[roadside\] \d+ min simulated: .*)");
// "    62.350s 2026-05-01 14:03:22.123 info    text"
const std::regex kLogLine(R"( *\d+\.\d{3}s \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (info|warning|error) +.*)");

TEST(Console, ADefaultHeadlessRunShowsNoLineBelowWarningAndTheLogFileKeepsEveryLineWithItsTimes) {
  const auto dir = e2e::ScratchDir("console");
  const auto run = e2e::RunRoadside("--headless --seconds 120 --seed 1", dir);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  int progress = 0;
  for (const auto& line : Lines(run.output)) {
    if (std::regex_match(line, kProgressLine)) {
      ++progress;
      continue;
    }
    EXPECT_TRUE(line.starts_with("warning: ") || line.starts_with("error: ")) << "below warning: " << line;
  }
  // 120 simulated seconds are two whole minutes, one progress line for each. A change to --seconds
  // above has to change this count and the upper bound on the last log time below.
  EXPECT_EQ(progress, 2);

  // The framework's start-up, the engine's and the SDK's lines are all in the file, stamped.
  const auto log = Lines(run.log);
  // Stops the test here on an empty log: the loop below would pass without checking anything, and
  // log.back() needs at least one line.
  ASSERT_FALSE(log.empty());
  for (const auto& line : log)
    EXPECT_TRUE(std::regex_match(line, kLogLine)) << line;
  // The level and its padding are part of the searched text, so this also fails if the line is
  // logged at another level or the column width changes.
  EXPECT_NE(run.log.find(" info    Will initialize service synch: framework.core.FrameHostService"),
            std::string::npos);
  EXPECT_NE(run.log.find(" info    START Init MoPub"), std::string::npos)
      << "an engine-console line of the SDK";
  // The simulated second of the last line lies within the run.
  const double last = std::stod(log.back());
  // std::stod skips the leading spaces and stops at the "s", so "    62.350s 2026-05-01 ..." gives
  // 62.35. The lower bound shows that the stamps move on with the run instead of staying near
  // zero.
  EXPECT_GT(last, 1.0);
  EXPECT_LE(last, 120.0);
  // A failed ASSERT returns before this line, so the scratch folder then stays on disk, while a
  // failed EXPECT still reaches it.
  fs::remove_all(dir);
}

TEST(Console, QuietPrintsNothingOnSuccess) {
  const auto dir = e2e::ScratchDir("quiet");
  const auto run = e2e::RunRoadside("--headless --seconds 120 --seed 1 --quiet", dir);
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_FALSE(run.log.empty()) << "the log file is written all the same";
  fs::remove_all(dir);
}

TEST(Console, LogLevelOpensTheConsoleAndLogNamesAnotherFile) {
  const auto dir = e2e::ScratchDir("log-level");
  // Lies beside the data folder but within the scratch folder, so the clean-up at the end removes
  // it too.
  const fs::path file = dir / "elsewhere.log";
  const auto run =
      e2e::RunRoadside("--headless --seconds 10 --quiet --log-level info --log '" + file.string() + "'", dir);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("Will initialize service synch: framework.core.FrameHostService"),
            std::string::npos)
      << run.output;
  // --quiet and --log-level act separately: the level lets info lines through to the console, yet
  // does not bring the progress lines back.
  EXPECT_EQ(run.output.find("min simulated"), std::string::npos) << "--quiet still drops the progress lines";
  EXPECT_TRUE(run.log.empty()) << "no roadside.log in the data folder";
  std::ifstream in(file);
  const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(log.find("Will initialize service synch: framework.core.FrameHostService"), std::string::npos);
  fs::remove_all(dir);
}

// Both kinds of click are played in time order, whichever flag came first; what they found or
// missed is in the log at the second it happened.
TEST(Console, ClicksOfBothKindsArePlayedInTimeOrderAndLoggedAtTheirSecond) {
  const auto dir = e2e::ScratchDir("clicks");
  const auto run = e2e::RunRoadside(
      "--headless --seconds 40 --quiet --click NoSuchButton@30 --click-if-shown NoSuchPopup@10", dir);
  // Only the missed --click makes the run fail. The missed --click-if-shown is skipped and logged
  // as info, which is also why the console, showing warnings and above, prints a single line
  // below.
  EXPECT_EQ(run.exitCode, 5) << "the --click found nothing: the run failed";
  EXPECT_EQ(Lines(run.output),
            std::vector<std::string>{"error: --click: no widget 'NoSuchButton' to click at 30.00 s"});
  // The stamp may lie slightly after the requested second: 10.000 to 10.099 fits, 10.100 does not.
  // The time inside the message is the requested one and has to match exactly.
  const std::regex skipped(
      R"( *10\.0\d\ds .* info +--click-if-shown: no widget 'NoSuchPopup' to click at 10\.00 s; skipped)");
  const std::regex failed(R"( *30\.0\d\ds .* error +--click: no widget 'NoSuchButton' to click at 30\.00 s)");
  std::vector<std::string> clicks;
  for (const auto& line : Lines(run.log))
    if (line.find("no widget") != std::string::npos) clicks.push_back(line);
  // Must hold before the indexing below. The order of the two lines is the proof of time order:
  // the click at 30 comes first on the command line but has to come second in the log.
  ASSERT_EQ(clicks.size(), 2u) << run.log;
  EXPECT_TRUE(std::regex_match(clicks[0], skipped)) << clicks[0];
  EXPECT_TRUE(std::regex_match(clicks[1], failed)) << clicks[1];
  fs::remove_all(dir);
}

TEST(Console, HelpShowsTheDefaultsAndTheExitStatusesOfBothPrograms) {
  const auto dir = e2e::ScratchDir("help");
  const std::string binaries = std::string(ROADSIDE_BINARY_DIR) + "/app/";
  const auto [status, help] = RunCommand(binaries + "roadside --help", dir);
  EXPECT_EQ(status, 0);
  for (const char* text : {"(default: 600 headless", "(default: 1)", "$ROADSIDE_CONTENT", "shows English",
                           "Exit status:", "2  usage", "6  output not written"})
    EXPECT_NE(help.find(text), std::string::npos) << text << " not in:\n" << help;
  const auto [servicesStatus, servicesHelp] = RunCommand(binaries + "roadside-services --help", dir);
  EXPECT_EQ(servicesStatus, 0);
  // Takes everything from the heading to the end of the first help text and looks for it verbatim
  // in the second, so text added after the table in one program must be added to the other. If the
  // heading is missing, substr throws and the test fails.
  EXPECT_NE(servicesHelp.find(help.substr(help.find("Exit status:"))), std::string::npos)
      << "one table for both";
  fs::remove_all(dir);
}

// roadside-services tells its failures apart by the same table.
TEST(Console, TheServicesProgramRefusesWhatItCannotServeWithItsStatus) {
  const auto dir = e2e::ScratchDir("services-refusals");
  // The key "stauts" is misspelt on purpose; with the right spelling there would be no unknown
  // field to refuse.
  std::ofstream(dir / "misspelt.json") << R"({"faults": [{"route": "POST /api/queue", "stauts": [500]}]})";
  std::ofstream(dir / "no-route.json") << R"({"faults": [{"route": "GET /nothing/*", "refuse": true}]})";
  const struct {
    std::string args;
    int status;
    const char* line;
  } cases[] = {
      {"--no-such-flag", 2, "--no-such-flag"},
      {"--faults '" + (dir / "none.json").string() + "'", 3, "--faults: cannot read"},
      {"--faults '" + (dir / "misspelt.json").string() + "'", 3, "faults[0].stauts: unknown field"},
      {"--faults '" + (dir / "no-route.json").string() + "'", 3,
       "faults[0].route: no route answers \"GET /nothing/*\""},
      {"--content '" + (dir / "nothing").string() + "'", 4, "has no services/ folder"},
  };
  // none.json and the folder "nothing" are never created, so those cases cover paths that do not
  // exist. Status 2 stands for a bad flag, 3 for a faults file that cannot be read or used, and 4
  // for unusable content.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto [status, output] =
        RunCommand(std::string(ROADSIDE_BINARY_DIR) + "/app/roadside-services --port 0 " + c.args, dir);
    EXPECT_EQ(status, c.status) << output;
    EXPECT_NE(output.find(c.line), std::string::npos) << output;
  }
  fs::remove_all(dir);
}

}  // namespace
