#pragma once
// Command-line options of the roadside program.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace app {

struct Options {
  bool headless = false;
  std::optional<double> seconds;  // simulated seconds to run, then exit 0
  std::uint64_t seed = 1;
  std::filesystem::path dataDir;
  std::filesystem::path contentDir;
  std::filesystem::path report;
  std::optional<double> speed;  // 0 = as fast as possible
  bool quiet = false;
};

// Folder for persistent data when --data-dir is not given: $XDG_DATA_HOME/roadside, else
// ~/.local/share/roadside.
std::filesystem::path DefaultDataDir();

}  // namespace app
