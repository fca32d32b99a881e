// Start-up: the built program run from exec to exit with --help, and to its first frame
// (--headless --seconds 0, a fresh data folder each time), wall time per run and the child's peak
// resident memory (max_rss_kb; ROADSIDE_BENCH_PROGRAM runs another build instead); and what the first video
// costs once: FFmpeg's libraries opened and a creative's first picture decoded, in a child process that has
// not loaded them yet.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/Video.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The program next to this benchmark, or the one ROADSIDE_BENCH_PROGRAM names (to compare builds).
fs::path Roadside() {
  if (const char* other = std::getenv("ROADSIDE_BENCH_PROGRAM"); other && *other) return other;
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "app" / "roadside";
}

// Runs the program with `args`, its output thrown away; false when it does not exit with 0.
bool Run(const std::vector<std::string>& args, long& maxRssKb) {
  const std::string program = Roadside().string();
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  maxRssKb = usage.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Start(benchmark::State& state, const std::vector<std::string>& flags, bool freshData) {
  if (!fs::exists(Roadside())) {
    state.SkipWithError("build the roadside program first");
    return;
  }
  const fs::path scratch = fs::temp_directory_path() / ("lean_bench_" + std::to_string(getpid()));
  long maxRss = 0;
  int run = 0;
  for (auto _ : state) {
    std::vector<std::string> args = flags;
    if (freshData) {
      args.push_back("--data-dir");
      args.push_back((scratch / std::to_string(run++)).string());
    }
    if (!Run(args, maxRss)) {
      state.SkipWithError("the program failed");
      break;
    }
  }
  fs::remove_all(scratch);
  state.counters["max_rss_kb"] = static_cast<double>(maxRss);
}

void BM_StartHelp(benchmark::State& state) {
  Start(state, {"--help"}, false);
}
BENCHMARK(BM_StartHelp)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_StartToFirstFrame(benchmark::State& state) {
  Start(state, {"--headless", "--seconds", "0", "--seed", "1", "--quiet"}, true);
}
BENCHMARK(BM_StartToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// Timed in a forked child, so every run is the process's first video; the child reports its own
// time through a pipe.
void BM_FirstVideoOpen(benchmark::State& state) {
  const std::string creative = std::string(ROADSIDE_CONTENT_DIR) + "/services/creatives/carwash/video.mp4";
  if (engine::VideoDecoder::LibrariesLoaded()) {
    state.SkipWithError("this process has loaded FFmpeg already: run this benchmark alone");
    return;
  }
  for (auto _ : state) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
      state.SkipWithError("no pipe");
      break;
    }
    const pid_t pid = fork();
    if (pid == 0) {
      const auto start = std::chrono::steady_clock::now();
      auto decoder = engine::VideoDecoder::Open(creative);
      const bool ok = decoder && (*decoder)->Next() == engine::VideoDecoder::Step::Picture;
      const double seconds =
          ok ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() : -1;
      (void)!write(pipeEnds[1], &seconds, sizeof seconds);
      _exit(0);
    }
    close(pipeEnds[1]);
    double seconds = -1;
    const bool read_ok = read(pipeEnds[0], &seconds, sizeof seconds) == sizeof seconds;
    close(pipeEnds[0]);
    waitpid(pid, nullptr, 0);
    if (!read_ok || seconds < 0) {
      state.SkipWithError("the creative did not open");
      break;
    }
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_FirstVideoOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
