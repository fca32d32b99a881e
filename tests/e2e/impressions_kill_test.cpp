// Stored impressions across runs of the whole program. A run killed with SIGKILL while it drains a
// stored queue, then a run with the same data folder: every impression in the stored queue on disk
// when the first run died reaches the collector exactly once in the next run, none that the
// collector-down run before had stored is lost, and of the stored ones the killed run had already
// delivered only the one whose answer was on its way goes up again. The kill comes at a point the
// test chooses (an answer the test holds back, once every removal the run had acted on is on disk),
// so what the test counts does not depend on how fast the machine is. The stored queue is read the
// way the next start of the game reads it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/Preferences.h"
#include "services/Server.h"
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
    if (!line.is_object() || line.value("path", "").rfind("/send-data/", 0) != 0 ||
        line.value("status", 0) != 200)
      continue;
    const auto body = nlohmann::json::parse(line.value("body", ""), nullptr, false);
    if (body.is_object()) ++accepted[Identity(body)];
  }
  return accepted;
}

nlohmann::json StoredQueue(const fs::path& data) {
  const auto entries = engine::detail::LoadPreferencesFolder(data).entries;
  const auto it = entries.find("MP_IMP_LIST");
  const std::string* text = it == entries.end() ? nullptr : std::get_if<std::string>(&it->second);
  return text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json::array();
}

// The send-data requests the collector answered 200 (its own answer), as identities in order.
std::vector<std::string> AcceptedBy(const services::Server& server) {
  std::vector<std::string> accepted;
  for (const auto& r : server.Requests()) {
    if (!r.path.starts_with("/send-data/") || r.status != 200) continue;
    const auto body = nlohmann::json::parse(r.body, nullptr, false);
    if (body.is_object()) accepted.push_back(Identity(body));
  }
  return accepted;
}

std::multiset<std::string> Identities(const nlohmann::json& queue) {
  std::multiset<std::string> out;
  for (const auto& record : queue)
    out.insert(Identity(record));
  return out;
}

// Holds back the answer to the n-th impression upload until Release.
class HeldAnswer {
 public:
  explicit HeldAnswer(int n) : n_(n) {}
  void operator()(const std::string& path) {
    if (!path.starts_with("/send-data/")) return;
    std::unique_lock lock(mutex_);
    if (++seen_ != n_) return;
    holding_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
  }
  bool WaitUntilHolding(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return holding_; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  const int n_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int seen_ = 0;
  bool holding_ = false;
  bool released_ = false;
};

TEST(ImpressionsKill, AKilledRunLosesNoStoredImpressionAndTheNextRunSendsEachOnce) {
  const auto dir = e2e::ScratchDir("impkill");
  const auto data = dir / "data";
  // A run with the collector down leaves a queue on disk.
  const auto down = dir / "down.json";
  std::ofstream(down) << R"({"faults": [{"route": "POST /send-data/*", "refuse": true}]})";
  const auto first = e2e::RunRoadside(
      "--headless --seconds 900 --seed 7 --quiet --services-faults '" + down.string() + "'", dir);
  ASSERT_EQ(first.exitCode, 0) << first.output;
  const nlohmann::json leftOver = StoredQueue(data);
  ASSERT_GE(leftOver.size(), 8u);

  // Later runs play on a device whose network fills nothing, so every impression they send is one
  // of the stored ones. The next run drains the queue from a collector of the test's own, which
  // holds back its answer to a random upload after the second: the run waits for that answer and
  // stands still, and once the removals of the uploads it was answered for are on disk it is
  // killed. The collector then answers after all: it took that record, but the run never learnt it.
  std::random_device rd;
  const int held = 2 + static_cast<int>(rd() % (leftOver.size() - 2));
  HeldAnswer gate(held);
  services::ServerOptions options;
  options.contentDir = fs::path(ROADSIDE_CONTENT_DIR) / "services";
  options.beforeAnswer = [&gate](const std::string&, const std::string& path) { gate(path); };
  std::string error;
  auto collector = services::Server::Start(options, error);
  ASSERT_TRUE(collector) << error;
  const std::string noFill = (fs::path(ROADSIDE_CONTENT_DIR) / "devices" / "no-fill.json").string();
  const pid_t pid =
      e2e::StartRoadside({"--headless", "--seconds", "36000", "--seed", "8", "--quiet", "--device", noFill,
                          "--data-dir", data.string(), "--services", collector->Url()},
                         dir / "killed-output.txt");
  ASSERT_GT(pid, 0);
  const auto kill = [&] {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    gate.Release();
    collector->Stop();
    return WIFSIGNALED(status);
  };
  if (!gate.WaitUntilHolding(std::chrono::seconds(120))) {
    kill();
    FAIL() << "upload " << held << " never came";
  }
  // What the disk must come to: the stored queue without the records the run was answered for.
  const std::vector<std::string> answered = AcceptedBy(*collector);
  ASSERT_EQ(answered.size(), static_cast<std::size_t>(held - 1));
  std::multiset<std::string> expected = Identities(leftOver);
  for (const auto& identity : answered) {
    const auto it = expected.find(identity);
    ASSERT_NE(it, expected.end()) << "an impression that was not stored went up: " << identity;
    expected.erase(it);
  }
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Identities(StoredQueue(data)) != expected && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const bool caughtUp = Identities(StoredQueue(data)) == expected;
  ASSERT_TRUE(kill()) << "the run ended before it could be killed";
  ASSERT_TRUE(caughtUp) << "the removals of the " << answered.size()
                        << " uploads the run was answered for did not reach the disk while it waited";
  const std::vector<std::string> sentKilledList = AcceptedBy(*collector);
  ASSERT_EQ(sentKilledList.size(), answered.size() + 1) << "the held answer went out after the kill";
  const std::string onItsWay = sentKilledList.back();

  // What the next start finds, and what that start sends.
  const nlohmann::json queue = StoredQueue(data);
  ASSERT_TRUE(queue.is_array());
  const auto lastLog = dir / "last-requests.jsonl";
  const auto last = e2e::RunRoadside("--headless --seconds 5 --seed 9 --quiet --device '" + noFill +
                                         "' --services-log '" + lastLog.string() + "'",
                                     dir);
  ASSERT_EQ(last.exitCode, 0) << last.output;
  EXPECT_EQ(e2e::BrokenPromises(dir / "report.json", {}, lastLog), "");
  const std::set<std::string> sentKilled(sentKilledList.begin(), sentKilledList.end());
  const auto sentLast = Accepted(lastLog);
  for (const auto& record : queue) {
    const std::string identity = Identity(record);
    const auto it = sentLast.find(identity);
    EXPECT_EQ(it == sentLast.end() ? 0 : it->second, 1) << "a stored impression goes up once: " << identity;
    // Of the records the killed run delivered, only the one whose answer was on its way goes again.
    if (sentKilled.count(identity)) {
      EXPECT_EQ(identity, onItsWay) << "delivered and acted on, yet sent again";
    }
  }
  // Nothing the collector-down run stored is lost.
  for (const auto& record : leftOver)
    EXPECT_TRUE(sentKilled.count(Identity(record)) || sentLast.count(Identity(record))) << Identity(record);
  EXPECT_EQ(last.report["revenue"]["impressions_queued"], 0);
  EXPECT_EQ(last.report["revenue"]["impressions_uploaded"].get<std::size_t>(), queue.size());
  fs::remove_all(dir);
}

// A collector that answers 200 with a status that is not text: each stored record is dropped once,
// counted, and not sent again by the next start (it used to end the program there, at every start).
TEST(StoredImpressions, AStatusThatIsNotTextDropsEachRecordOnceAndTheNextStartSendsNone) {
  const std::string noFill = (fs::path(ROADSIDE_CONTENT_DIR) / "devices" / "no-fill.json").string();
  for (const char* status : {"1", "null", "true"}) {
    SCOPED_TRACE(status);
    const auto dir = e2e::ScratchDir("impstatus");
    const auto down = dir / "down.json";
    std::ofstream(down) << R"({"faults": [{"route": "POST /send-data/*", "refuse": true}]})";
    const auto first = e2e::RunRoadside(
        "--headless --seconds 300 --seed 7 --quiet --services-faults '" + down.string() + "'", dir);
    ASSERT_EQ(first.exitCode, 0) << first.output;
    const std::size_t stored = StoredQueue(dir / "data").size();
    ASSERT_GE(stored, 1u);

    const auto odd = dir / "odd.json";
    std::ofstream(odd) << R"({"faults": [{"route": "POST /send-data/*", "answer": {"status": )" << status
                       << "}}]}";
    const auto oddLog = dir / "odd-requests.jsonl";
    const auto second = e2e::RunRoadside("--headless --seconds 5 --seed 8 --quiet --device '" + noFill +
                                             "' --services-faults '" + odd.string() + "' --services-log '" +
                                             oddLog.string() + "'",
                                         dir);
    ASSERT_EQ(second.exitCode, 0) << second.output;
    EXPECT_EQ(second.report["revenue"]["impressions_dropped"].get<std::size_t>(), stored);
    EXPECT_EQ(second.report["revenue"]["impressions_uploaded"], 0);
    EXPECT_EQ(StoredQueue(dir / "data").size(), 0u);

    const auto lastLog = dir / "last-requests.jsonl";
    const auto last = e2e::RunRoadside("--headless --seconds 5 --seed 9 --quiet --device '" + noFill +
                                           "' --services-log '" + lastLog.string() + "'",
                                       dir);
    ASSERT_EQ(last.exitCode, 0) << last.output;
    EXPECT_TRUE(Accepted(lastLog).empty());
    fs::remove_all(dir);
  }
}

}  // namespace
