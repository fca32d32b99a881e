// A run killed with SIGKILL while it drains a stored queue to a slow collector, then a run with the
// same data folder: every impression in the stored queue on disk when the first run died reaches the
// collector exactly once in the next run, none that the collector-down run before had stored is
// lost, and of the stored ones the killed run had already delivered only those whose removal could
// not have reached the disk yet. The stored queue is read the way the next start of the game reads it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/Preferences.h"
#include "tests/e2e/RunRoadside.h"

namespace {

namespace fs = std::filesystem;

// An impression as the collector sees it, without the time of the attempt (each try sets its own).
std::string Identity(nlohmann::json record) {
  record.erase("request_timestamp");
  return record.dump();
}

// The impressions the collector accepted, as identities with how often each came.
std::map<std::string, int> Accepted(const fs::path& servicesLog) {
  std::map<std::string, int> accepted;
  for (const auto& line : e2e::ReadJsonLines(servicesLog)) {
    if (!line.is_object() || line.value("path", "").rfind("/send-data/", 0) != 0 || line.value("status", 0) != 200)
      continue;
    const auto body = nlohmann::json::parse(line.value("body", ""), nullptr, false);
    if (body.is_object()) ++accepted[Identity(body)];
  }
  return accepted;
}

int AcceptedCount(const fs::path& servicesLog) {
  int n = 0;
  for (const auto& [identity, times] : Accepted(servicesLog)) n += times;
  return n;
}

// Starts the program headless in the background; its output goes to `out`.
pid_t Start(const std::vector<std::string>& args, const fs::path& out) {
  const std::string program = std::string(ROADSIDE_BINARY_DIR) + "/app/roadside";
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

nlohmann::json StoredQueue(const fs::path& data) {
  const auto entries = engine::detail::LoadPreferencesFolder(data).entries;
  const auto it = entries.find("MP_IMP_LIST");
  const std::string* text = it == entries.end() ? nullptr : std::get_if<std::string>(&it->second);
  return text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json::array();
}

TEST(ImpressionsKill, AKilledRunLosesNoStoredImpressionAndTheNextRunSendsEachOnce) {
  const auto dir = e2e::ScratchDir("impkill");
  const auto data = dir / "data";
  // A run with the collector down leaves a queue on disk.
  const auto down = dir / "down.json";
  std::ofstream(down) << R"({"faults": [{"route": "POST /send-data/*", "refuse": true}]})";
  const auto first = e2e::RunRoadside("--headless --seconds 900 --seed 7 --quiet --services-faults '" + down.string() + "'", dir);
  ASSERT_EQ(first.exitCode, 0) << first.output;
  const nlohmann::json leftOver = StoredQueue(data);
  ASSERT_GE(leftOver.size(), 8u);

  // Later runs play on a device whose network fills nothing, so every impression they send is one
  // of the stored ones. The next run drains the queue from a slow collector (each answer takes 25 simulated seconds, within
  // the tracker's 30 s time-out) and is killed a few uploads in, wherever the store's writer is.
  const auto slow = dir / "slow.json";
  std::ofstream(slow) << R"({"faults": [{"route": "POST /send-data/*", "delaySeconds": 25}]})";
  const auto killedLog = dir / "killed-requests.jsonl";
  const std::string noFill = (fs::path(ROADSIDE_CONTENT_DIR) / "devices" / "no-fill.json").string();
  const pid_t pid = Start({"--headless", "--seconds", "36000", "--seed", "8", "--quiet", "--device", noFill, "--data-dir", data.string(),
                           "--services-faults", slow.string(), "--services-log", killedLog.string()},
                          dir / "killed-output.txt");
  ASSERT_GT(pid, 0);
  std::random_device rd;
  const int uploadsBeforeKill = 3 + static_cast<int>(rd() % (leftOver.size() - 4));
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  bool exited = false;
  while (AcceptedCount(killedLog) < uploadsBeforeKill && std::chrono::steady_clock::now() < giveUp) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
      exited = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(exited) << "the run ended before it could be killed";
  std::this_thread::sleep_for(std::chrono::microseconds(rd() % 20000));
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));

  // What the next start finds, and what that start sends.
  const nlohmann::json queue = StoredQueue(data);
  ASSERT_TRUE(queue.is_array());
  ASSERT_GE(queue.size(), 1u) << "the kill came while impressions were still waiting";
  const auto lastLog = dir / "last-requests.jsonl";
  const auto last = e2e::RunRoadside(
      "--headless --seconds 5 --seed 9 --quiet --device '" + noFill + "' --services-log '" + lastLog.string() + "'", dir);
  ASSERT_EQ(last.exitCode, 0) << last.output;
  EXPECT_EQ(e2e::BrokenPromises({}, {}, killedLog), "");
  EXPECT_EQ(e2e::BrokenPromises(dir / "report.json", {}, lastLog), "");
  const auto sentKilled = Accepted(killedLog);
  const auto sentLast = Accepted(lastLog);
  int sentTwice = 0;
  for (const auto& record : queue) {
    const std::string identity = Identity(record);
    const auto it = sentLast.find(identity);
    EXPECT_EQ(it == sentLast.end() ? 0 : it->second, 1) << "a stored impression goes up once: " << identity;
    if (sentKilled.count(identity)) ++sentTwice;
  }
  // The collector took the upload whose answer was on its way at the kill, and perhaps the one before
  // it while its removal was being written; every earlier removal reached the disk (without writing
  // through, every record sent since the run began went up again).
  EXPECT_LE(sentTwice, 2) << queue.size() << " stored at the kill, after " << AcceptedCount(killedLog) << " uploads";
  // Nothing the collector-down run stored is lost.
  for (const auto& record : leftOver)
    EXPECT_TRUE(sentKilled.count(Identity(record)) || sentLast.count(Identity(record))) << Identity(record);
  EXPECT_EQ(last.report["revenue"]["impressions_queued"], 0);
  EXPECT_EQ(last.report["revenue"]["impressions_uploaded"].get<std::size_t>(), queue.size());
  fs::remove_all(dir);
}

}  // namespace
