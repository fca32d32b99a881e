#pragma once
// The composition root: sets up the engine, the game and its front end, drives the frames, and at the
// end writes the screenshot and the report.
//
// Headless runs step exactly 1/60 s of simulated time per frame on a manual clock, with the device
// wall clock following simulated time from a fixed day, so a seed replays exactly. Window runs step
// the real time elapsed (times --speed) and read the real wall clock.
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/Bot.h"
#include "app/Options.h"
#include "app/RunContext.h"
#include "engine/Event.h"
#include "engine/Result.h"
#include "engine/Time.h"

namespace render {
class Overlay;
class Window;
}  // namespace render
namespace services {
class Server;
}
namespace engine {
class InProcessServer;
}
namespace sdk {
class ConsentLink;
}

namespace app {

// The embedded services as the engine's in-process server: a headless run asks them on the main
// thread instead of over loopback, and gets the bytes the socket would have carried.
std::unique_ptr<engine::InProcessServer> InProcessServices(services::Server& server);

class Host {
 public:
  explicit Host(Options options);
  ~Host();
  // Runs until the simulated time is over or the window is closed; returns the exit code.
  int Run();

 private:
  // Each of these answers 0, or the exit status after saying what failed (Failed).
  int Prepare();
  // The log file, what the console shows, and the engine's console routed through the logger.
  int StartLogging();
  // Starts the embedded local services unless --services names others, and sets the run's one
  // services address.
  int StartServices();
  // Runs the start-up levels in order; false, with a message, when the content cannot make every
  // scene, --language names none of the configuration's languages, or the first scene fails.
  bool StartGame();

  // [SECTION] Start-up levels (StartUp.cpp: the levels, and where the services address goes)
  // Each level owns its steps and runs once the levels it needs have (StartGame's order).
  void StartEngine();
  void StartPlatformAndDevice();
  void StartFrameworkServices();
  bool StartGameContent();
  void StartSdk();
  bool StartScenes();
  // The end of the run after the engine is gone: the levels' parts in the opposite order.
  void StopLevels();

  // A failure in one line on the console (and in the log file once it is open); the first one sets
  // the exit status. Answers `status`.
  int Failed(int status, const std::string& line);
  void StopLogging();
  // Ends the run early: a scene failed to build, so there is nothing left to play.
  bool Stopped() const { return failedScene_ >= 0; }
  // One frame of `dt` simulated seconds plus the run's bookkeeping.
  void Frame(double dt);
  bool TimeIsUp() const;
  // Whether frames from now on will be seen (engine::Display): always in a window; headless only
  // shortly before a screenshot.
  bool DisplayWanted() const;
  // --timeline: one CSV row every --timeline-step simulated seconds (and one for the start).
  int OpenTimeline();
  // The run's advert inspector, and its trace when --ads-trace asks for one.
  int OpenInspector();
  // --inspect-at files due by now; --inspect at exit.
  void WriteScheduledInspections();
  void WriteInspection(const std::filesystem::path& file, const char* flag);
  void WriteTimelineRow(int row);
  // The timeline rows and progress lines that simulated time has reached.
  void AfterTimeMoved();
  // Headless: the player has closed the app for `seconds`. It is paused as on a phone: no frame runs,
  // the device's wall clock moves on (boosters run out), the frame clocks stand still.
  void StayAway(double seconds);
  int RunHeadless();
  int RunWindow(render::Window& window);
  void PlayScriptedClicks(render::Window* window);
  void WriteScheduledShots();
  int Finish(double wallSeconds);
  // --labels: every active label's layout; the reason when the file cannot be written.
  engine::Result<> WriteLabels() const;

  Options options_;
  RunContext context_;
  std::unique_ptr<services::Server> services_;
  std::unique_ptr<engine::InProcessServer> inProcessServices_;  // headless: services_ without a socket
  std::unique_ptr<sdk::ConsentLink> consentLink_;
  engine::ManualClock clock_;
  std::unique_ptr<Bot> bot_;
  std::uint64_t frames_ = 0;
  double simulated_ = 0;
  bool warmedUp_ = false;
  bool headless_ = false;
  std::uint64_t allocationsAtWarmup_ = 0;
  std::uint64_t allocationsAfterWarmup_ = 0;
  std::uint64_t framesAtWarmup_ = 0;
  std::uint64_t steadyFrames_ = 0;
  // Frames after warm-up in which a scene was built (a world bought or opened): they may allocate,
  // the others must not, so the report keeps them apart.
  int scenesLoaded_ = 0;
  std::uint64_t purchaseFrames_ = 0;
  std::uint64_t purchaseAllocations_ = 0;
  std::uint64_t purchaseAllocationsMax_ = 0;
  int nextProgressMinute_ = 1;
  int nextTimelineRow_ = 1;
  std::FILE* timeline_ = nullptr;
  long long boosterOffers_ = 0;
  std::uint64_t boosterSubscription_ = 0;
  // What the timeline follows of the coins: every gain is income, every spending a purchase.
  std::uint64_t coinsSubscription_ = 0;
  std::int64_t lastCoins_ = 0;
  double earned_ = 0;
  double earnedAtLastRow_ = 0;
  long long purchases_ = 0;
  double lastPurchaseAt_ = 0;
  // Simulated seconds the app spent paused (the session player away), and how often it came back.
  double away_ = 0;
  int returns_ = 0;
  int failedScene_ = -1;
  int refused_ = 0;  // the exit status of a run refused before anything was played
  int exitCode_ = 0;
  bool logging_ = false;
  engine::Subscription sceneFailure_ = 0;
  engine::Subscription sceneLoaded_ = 0;
  std::size_t nextClick_ = 0;
  std::size_t nextShot_ = 0;
  bool headlessReleasePending_ = false;
  std::size_t nextInspection_ = 0;
  render::Overlay* windowOverlay_ = nullptr;  // the inspector over the window, while one is open
  glm::vec2 headlessClickAt_{0.0f};
  glm::ivec2 pictureSize_{1080, 2340};  // screenshots, and the headless screen: the device's shape
  glm::ivec2 windowSize_{443, 960};
};

}  // namespace app
