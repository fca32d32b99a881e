#pragma once
// Command-line options of the roadside program.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/Bot.h"
#include "platform/VideoAnswer.h"

namespace app {

// A click the program makes itself in its window at a simulated time (whole-program tests).
struct ScriptedClick {
  std::string widget;
  double atSeconds = 0;
  // --click-if-shown: a widget that is not on screen then is skipped; a --click without its widget
  // fails the run.
  bool ifShown = false;
};

// A file written at a simulated time (--screenshot-at S:FILE, --inspect-at S:FILE).
struct ScheduledShot {
  double atSeconds = 0;
  std::filesystem::path file;
};

// What the console shows of the log: from information up, warnings and errors, or errors alone.
enum class LogLevel { Info, Warning, Error };

// A headless run without --seconds plays this long.
inline constexpr double kHeadlessDefaultSeconds = 600.0;

struct Options {
  bool headless = false;
  std::optional<double> seconds;  // simulated seconds to run, then exit 0
  std::uint64_t seed = 1;
  std::filesystem::path dataDir;
  std::filesystem::path contentDir;
  std::string contentSource;  // where contentDir came from, for messages: "--content", "$ROADSIDE_CONTENT", …
  std::filesystem::path report;
  std::filesystem::path device;     // the device profile
  std::filesystem::path deviceLog;  // empty: no device log
  std::filesystem::path screenshot;
  std::filesystem::path timeline;  // CSV, one row every timelineStep simulated seconds
  double timelineStep = 60;
  std::optional<double> speed;  // 0 = as fast as possible
  std::optional<BotKind> bot;   // default: greedy headless, none in a window
  std::vector<ScriptedClick> clicks;
  std::vector<ScheduledShot> shots;
  // --videos: how rewarded videos end, for the simulated networks and the game's built-in answer;
  // unset, the profile decides for the networks, and the built-in answer is watched headless and
  // unavailable in a window.
  std::optional<platform::VideoAnswer> videos;
  bool quiet = false;                // no progress lines, and the console shows errors alone
  std::optional<LogLevel> logLevel;  // --log-level; default: as the "logger" configuration says
  std::filesystem::path logFile;     // --log; default: roadside.log in the data folder
  bool fullDisplay = false;          // headless: run display-only work in every frame, as a window does
  std::string language;              // --language: overrides the device language ("" = the device's)
  std::filesystem::path labels;      // --labels: every label's layout as JSON at exit
  // Remote services: another server's base address, else the embedded local services (with their
  // request log and fault plan).
  std::string servicesUrl;
  std::filesystem::path servicesLog;
  std::filesystem::path servicesFaults;
  // The remote configuration the local services serve (default content/services/remote-config.json).
  std::filesystem::path remoteConfig;
  // The advert inspector: the decision trace (JSON lines), the model at exit and at given seconds.
  std::filesystem::path adsTrace;
  std::filesystem::path inspect;
  std::vector<ScheduledShot> inspectAt;
  bool inspectorShown = false;  // --inspector: a window starts with the inspector's overlay up
};

// Folder for persistent data when --data-dir is not given: $XDG_DATA_HOME/roadside, else
// ~/.local/share/roadside.
std::filesystem::path DefaultDataDir();

}  // namespace app
