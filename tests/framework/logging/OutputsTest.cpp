// The line outputs: the console's levels and counted repeats, the log file's stamps, when it reaches
// the disk, and its rotation.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "framework/logging/Log.h"
#include "framework/logging/LoggerOutput.h"
#include "tests/support/Harness.h"

namespace {

using framework::logging::FileOutput;
using framework::logging::LogFile;
using framework::logging::Severity;
using framework::logging::TerminalOutput;
namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(TerminalOutput, ShowsTheLevelAndWritesARepeatedLineOnceWithItsCount) {
  TerminalOutput terminal;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 5; ++i)
    terminal.Log("[CP] Hide banner", 0, Severity::Info);
  terminal.Log("[CP] Hide banner", 0, Severity::Warning);  // another severity is another line
  terminal.Log("lost", 0, Severity::Error);
  terminal.Log("lost", 0, Severity::Error);
  terminal.Log("not a single severity", 0, Severity::All);
  terminal.Log("lost", 0, Severity::Error);  // the line held stays held across what is not written
  terminal.Flush();
  terminal.Log("lost", 0, Severity::Error);  // a new frame starts counting afresh
  terminal.Flush();
  terminal.Flush();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[CP] Hide banner (\xC3\x97"
            "5)\nwarning: [CP] Hide banner\nerror: lost (\xC3\x97"
            "3)\nerror: lost\n");
}

class LogFileTest : public testing::Test {
 protected:
  void TearDown() override { LogFile::Close(); }
  testing_support::Harness harness_;
  fs::path path_ = harness_.DataDir() / "roadside.log";
};

TEST_F(LogFileTest, EveryLineCarriesTheSimulatedSecondTheWallTimeAndTheLevel) {
  ASSERT_TRUE(LogFile::Open(path_));
  FileOutput file;
  framework::logging::Log::SetSimulatedSeconds(62.35);
  file.Log("two\nlines", 0, Severity::Warning);
  file.Log("again", 0, Severity::Info);
  file.Log("again", 0, Severity::Info);
  framework::logging::Log::SetSimulatedSeconds(63.0);
  file.Log("later", 0, Severity::Error);
  file.Flush();
  ASSERT_TRUE(LogFile::Written());
  std::istringstream lines(Read(path_));
  const std::regex stamped(R"( *(\d+\.\d{3})s \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (\w+) +(.*))");
  std::vector<std::string> seen;
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, stamped)) << line;
    seen.push_back(m[1].str() + " " + m[2].str() + " " + m[3].str());
  }
  EXPECT_THAT(seen, testing::ElementsAre("62.350 warning two", "62.350 warning lines",
                                         "62.350 info again (\xC3\x97"
                                         "2)",
                                         "63.000 error later"));
}

// The writer thread writes what a flush hands it; only an error line is waited for where it is logged.
TEST_F(LogFileTest, LinesReachTheDiskThroughTheWriterAfterFlushOrRightAfterAnError) {
  ASSERT_TRUE(LogFile::Open(path_));
  FileOutput file;
  file.Log("first", 0, Severity::Info);
  file.Log("second", 0, Severity::Info);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(fs::file_size(path_), 0u) << "gathered, not written line by line";
  file.Flush();
  ASSERT_TRUE(LogFile::Written());
  EXPECT_NE(Read(path_).find("second"), std::string::npos);
  file.Log("broken", 0, Severity::Error);
  file.Log("after", 0, Severity::Info);  // ends the error's run of repeats: it is written, and written out
  EXPECT_NE(Read(path_).find("broken"), std::string::npos);
  EXPECT_EQ(Read(path_).find("after"), std::string::npos);
  file.Flush();
  LogFile::Close();
  EXPECT_NE(Read(path_).find("after"), std::string::npos) << "closing writes out what was handed over";
}

// A frame's flush must not wait for the disk: with a FIFO nobody reads as the log, the writer blocks
// in its write, and the frames go on.
TEST_F(LogFileTest, AFlushDoesNotWaitForTheDisk) {
  const fs::path fifo = harness_.DataDir() / "log.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(LogFile::Open(fifo));
  FileOutput file;
  // More than the pipe holds, so the writer's write blocks until the test reads.
  const std::string line(100000, 'x');
  file.Log(line, 0, Severity::Info);
  file.Flush();
  file.Log("next frame", 0, Severity::Info);
  file.Flush();  // returns although the writer is stuck
  std::string got;
  char buffer[65536];
  ::fcntl(reader, F_SETFL, 0);
  while (got.find("next frame") == std::string::npos) {
    const ssize_t n = ::read(reader, buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    got.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_TRUE(LogFile::Written());
  ::close(reader);
}

TEST_F(LogFileTest, AFullFileMovesAsideAndOnlyTheNewestAreKept) {
  std::ofstream(path_) << "from an earlier run\n";
  ASSERT_TRUE(LogFile::Open(path_, 300, 2));
  FileOutput file;
  for (int i = 0; i < 40; ++i) {
    file.Log("line " + std::to_string(i), 0, Severity::Info);
    file.Flush();  // one frame each
  }
  ASSERT_TRUE(LogFile::Written());
  const auto older = [&](int n) { return fs::path(path_.string() + "." + std::to_string(n)); };
  ASSERT_TRUE(fs::exists(older(1)));
  ASSERT_TRUE(fs::exists(older(2)));
  EXPECT_FALSE(fs::exists(older(3)));
  for (const auto& p : {path_, older(1), older(2)})
    EXPECT_LE(fs::file_size(p), 300u) << p;
  EXPECT_NE(Read(path_).find("line 39"), std::string::npos);
  EXPECT_EQ((Read(path_) + Read(older(1)) + Read(older(2))).find("from an earlier run"), std::string::npos)
      << "the oldest went";
  EXPECT_TRUE(LogFile::Written());
}

TEST_F(LogFileTest, OpenSaysWhyAndAFailedWriteIsRemembered) {
  const auto missing = LogFile::Open(harness_.DataDir() / "no-folder" / "roadside.log");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.Reason(), "No such file or directory");
  EXPECT_FALSE(LogFile::Open(harness_.DataDir()));

  ASSERT_TRUE(LogFile::Open("/dev/full"));
  FileOutput file;
  file.Log("nowhere to go", 0, Severity::Info);
  file.Flush();
  const auto written = LogFile::Written();  // waits for the writer
  ASSERT_FALSE(written);
  EXPECT_EQ(written.Reason(), "No space left on device");
}

}  // namespace
