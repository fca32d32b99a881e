// The preferences store's promise under the worst a phone does to a game: a kill at any instant.
//
// A forked child runs the real store with an engine frame loop and writes a rising counter into four
// keys each frame, calling Save() now and then and reporting each saved value through a pipe. The
// parent kills it with SIGKILL at a random moment, then reads the folder as the next start of the
// game would and checks that the file loads cleanly, holds one whole frame's values (all four keys
// agree), and is no older than the last reported save. The next child continues from what it finds.
//
// ROADSIDE_PREFS_KILLS sets the number of kills (200 by default; tools/prefs-kill.sh runs 1,000).
// The run's seed is printed first and named in every failure; ROADSIDE_PREFS_KILL_SEED replays it
// (the children's values and the kill delays repeat; where a kill lands still depends on the machine).
// The name contains "Kill" so the thread-sanitizer pass, which cannot follow fork, leaves it out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "engine/Application.h"
#include "engine/Preferences.h"
#include "engine/Runtime.h"
#include "engine/Time.h"

namespace {
namespace fs = std::filesystem;
using engine::PlayerPrefs;
using engine::detail::PrefEntries;
using engine::detail::PrefValue;

int KillCount() {
  if (const char* text = std::getenv("ROADSIDE_PREFS_KILLS")) {
    const int n = std::atoi(text);
    if (n > 0) return n;
  }
  return 200;
}

std::uint64_t Seed() {
  if (const char* text = std::getenv("ROADSIDE_PREFS_KILL_SEED")) return std::strtoull(text, nullptr, 10);
  std::random_device rd;
  return (static_cast<std::uint64_t>(rd()) << 32) | rd();
}

// Its length changes with the counter, so writes take varying times and kills land all over them.
std::string Padding(int counter) {
  const auto length = static_cast<std::size_t>((static_cast<std::uint32_t>(counter) * 2654435761u) % 40000u);
  return std::string(length, '.') + std::to_string(counter);
}

[[noreturn]] void RunChild(const fs::path& folder, int reportFd, std::uint64_t seed) {
  engine::Application::SetPersistentDataPath(folder);
  // Flush almost at once so the writer is busy all the time. The grace is longer than a child lives,
  // so every snapshot is taken at a frame boundary or by Save(), between whole frames.
  engine::detail::SetFlushTiming(std::chrono::milliseconds(1), std::chrono::hours(1));
  engine::ManualClock clock;
  engine::Engine::Init({&clock, 1});
  std::mt19937_64 rng(seed);
  int counter = PlayerPrefs::GetInt("counter");
  // Tell the parent the store is loaded: its clock for the kill starts now, so a slow start (a
  // sanitizer build, a loaded machine) does not turn every kill into one before the first frame.
  constexpr int kReady = -1;
  if (::write(reportFd, &kReady, sizeof kReady) != static_cast<ssize_t>(sizeof kReady)) ::_exit(3);
  for (;;) {
    ++counter;
    PlayerPrefs::SetInt("counter", counter);
    PlayerPrefs::SetString("counter text", std::to_string(counter));
    PlayerPrefs::SetFloat("counter float", static_cast<float>(counter));
    PlayerPrefs::SetString("padding", Padding(counter));
    if (rng() % 16 == 0) {
      PlayerPrefs::Save();
      // Pipe writes this small are atomic: the parent reads whole values only.
      if (::write(reportFd, &counter, sizeof counter) != static_cast<ssize_t>(sizeof counter)) ::_exit(3);
    }
    clock.Advance(1.0 / 60.0);
    engine::Engine::Frame();
  }
}

// One frame's values, or nothing at all (no snapshot had reached the disk yet).
::testing::AssertionResult WholeSnapshot(const PrefEntries& entries, int& counter) {
  counter = 0;
  if (entries.empty()) return ::testing::AssertionSuccess();
  if (entries.size() != 4) return ::testing::AssertionFailure() << entries.size() << " entries";
  const auto* c = std::get_if<int>(&entries.at("counter"));
  if (!c) return ::testing::AssertionFailure() << "\"counter\" is not an int";
  counter = *c;
  const PrefValue text = std::to_string(counter);
  const PrefValue asFloat = static_cast<float>(counter);
  const PrefValue padding = Padding(counter);
  if (entries.at("counter text") != text)
    return ::testing::AssertionFailure() << "text disagrees at " << counter;
  if (entries.at("counter float") != asFloat)
    return ::testing::AssertionFailure() << "float disagrees at " << counter;
  if (entries.at("padding") != padding)
    return ::testing::AssertionFailure() << "padding disagrees at " << counter;
  return ::testing::AssertionSuccess();
}

TEST(PreferencesKillTest, AKilledWriterLeavesAWholeSnapshotNoOlderThanItsLastSave) {
  std::random_device rd;
  const fs::path folder = fs::temp_directory_path() /
                          ("roadside-prefs-kill-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  fs::create_directories(folder);
  struct RemoveWhenDone {
    fs::path path;
    ~RemoveWhenDone() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } cleanup{folder};
  const std::uint64_t seed = Seed();
  std::printf("seed %llu (ROADSIDE_PREFS_KILL_SEED=%llu replays it)\n", static_cast<unsigned long long>(seed),
              static_cast<unsigned long long>(seed));
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);

  const int kills = KillCount();
  int lastSaved = 0;  // highest value any child reported as saved
  int saves = 0, midWrite = 0, counter = 0;
  for (int kill = 0; kill < kills; ++kill) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const std::uint64_t childSeed = rng();
    const auto lifetime = std::chrono::microseconds(rng() % 20000);
    std::fflush(nullptr);  // nothing buffered may be written twice
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      RunChild(folder, fds[1], childSeed);
    }
    ::close(fds[1]);
    int ready = 0;
    ASSERT_EQ(::read(fds[0], &ready, sizeof ready), static_cast<ssize_t>(sizeof ready))
        << "the child did not start";
    std::this_thread::sleep_for(lifetime);
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the child did not die of the kill (status " << status << ") on kill " << kill;

    int value = 0;
    while (::read(fds[0], &value, sizeof value) == static_cast<ssize_t>(sizeof value)) {
      lastSaved = std::max(lastSaved, value);
      ++saves;
    }
    ::close(fds[0]);

    // A temporary file left behind means the kill came in the middle of a write.
    if (fs::exists(folder / engine::detail::kTemporaryFile)) ++midWrite;
    const auto loaded = engine::detail::LoadPreferencesFolder(folder);
    ASSERT_EQ(loaded.warning, "") << "on kill " << kill;
    ASSERT_TRUE(WholeSnapshot(loaded.entries, counter)) << "on kill " << kill;
    ASSERT_GE(counter, lastSaved) << "a saved value was lost on kill " << kill;
  }
  std::printf("%d kills (%d in the middle of a write), %d saves reported, counter reached %d\n", kills,
              midWrite, saves, counter);
  // Otherwise the loop above proved nothing.
  EXPECT_GT(saves, 0);
}

}  // namespace
