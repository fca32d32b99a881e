// What the disk costs a frame: the preferences store asked to flush on every frame (as the impression
// queue asks on every change), a durable Save, and a frame's log lines handed to the log file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

#include "app/alloc/AllocationCounter.h"
#include "engine/Application.h"
#include "engine/Preferences.h"
#include "engine/Runtime.h"
#include "engine/Time.h"
#include "framework/logging/LoggerOutput.h"

namespace {
namespace fs = std::filesystem;

// A fresh data folder holding a store the size of a played game's: forty keys and a queue of
// records as long as the impression queue gets.
class PrefsFolder {
 public:
  PrefsFolder() {
    std::random_device rd;
    dir_ = fs::temp_directory_path() /
           ("roadside-io-bench-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(dir_);
    engine::Application::SetPersistentDataPath(dir_);
    for (int i = 0; i < 40; ++i)
      engine::PlayerPrefs::SetInt("key " + std::to_string(i), i);
    engine::PlayerPrefs::SetString("MP_IMP_LIST", std::string(20000, 'r'));
    engine::PlayerPrefs::Save();
  }
  ~PrefsFolder() {
    engine::PlayerPrefs::Close();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const fs::path& Dir() const { return dir_; }

 private:
  fs::path dir_;
};

void BM_PrefsFlushSoonEveryFrame(benchmark::State& state) {
  engine::ManualClock clock;
  engine::Engine::Init({&clock, 1});
  PrefsFolder folder;
  int counter = 0;
  const auto writesBefore = engine::detail::WritesAttempted();
  const auto allocationsBefore = app::AllocationCount();
  for (auto _ : state) {
    engine::PlayerPrefs::SetInt("counter", ++counter);
    engine::PlayerPrefs::FlushSoon();
    clock.Advance(1.0 / 60);
    engine::Engine::Frame();
  }
  const double frames = static_cast<double>(state.iterations());
  // At most one write per spacing (100 ms), however many frames ask.
  state.counters["writes_per_second"] = benchmark::Counter(
      static_cast<double>(engine::detail::WritesAttempted() - writesBefore), benchmark::Counter::kIsRate);
  state.counters["allocations_per_frame"] =
      static_cast<double>(app::AllocationCount() - allocationsBefore) / frames;
  engine::Engine::Shutdown();
}
BENCHMARK(BM_PrefsFlushSoonEveryFrame)->MinTime(1.0);

void BM_PrefsSave(benchmark::State& state) {
  PrefsFolder folder;
  int counter = 0;
  const auto allocationsBefore = app::AllocationCount();
  for (auto _ : state) {
    engine::PlayerPrefs::SetInt("counter", ++counter);
    engine::PlayerPrefs::Save();
  }
  state.counters["allocations_per_save"] = static_cast<double>(app::AllocationCount() - allocationsBefore) /
                                           static_cast<double>(state.iterations());
}
BENCHMARK(BM_PrefsSave)->Unit(benchmark::kMicrosecond);

// Five lines a frame into the log file, then the end-of-frame flush: the writer thread writes them.
void BM_LogFileFrame(benchmark::State& state) {
  PrefsFolder folder;
  if (!framework::logging::LogFile::Open(folder.Dir() / "roadside.log", 1u << 30)) {
    state.SkipWithError("cannot open the log file");
    return;
  }
  framework::logging::FileOutput file;
  for (auto _ : state) {
    for (int i = 0; i < 5; ++i)
      file.Log(i % 2 ? "[CP] Hide banner" : "[Ads] a line the console does not show", 0,
               framework::logging::Severity::Info);
    file.Flush();
  }
  framework::logging::LogFile::Close();
  state.SetItemsProcessed(state.iterations() * 5);
}
BENCHMARK(BM_LogFileFrame);

}  // namespace
