#include "app/Host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app/ExitStatus.h"
#include "app/InspectorOverlay.h"
#include "app/alloc/AllocationCounter.h"
#include "engine/Application.h"
#include "engine/Audio.h"
#include "engine/BoundedInput.h"
#include "engine/Debug.h"
#include "engine/Display.h"
#include "engine/GameObject.h"
#include "engine/Input.h"
#include "engine/Preferences.h"
#include "engine/Result.h"
#include "engine/Runtime.h"
#include "engine/SceneManager.h"
#include "engine/Ui.h"
#include "engine/WebRequest.h"
#include "framework/core/Core.h"
#include "framework/localization/Label.h"
#include "framework/localization/LocalizationService.h"
#include "framework/logging/Log.h"
#include "framework/logging/LoggerConfigurator.h"
#include "game/Scenes.h"
#include "game/state/Manager.h"
#include "game/state/Vehicles.h"
#include "game/state/Worlds.h"
#include "platform/Device.h"
#include "platform/DeviceLog.h"
#include "platform/DeviceProfile.h"
#include "platform/outside/StandIns.h"
#include "render/OffscreenRenderer.h"
#include "render/Sound.h"
#include "render/Window.h"
#include "sdk/QVSDK.h"
#include "sdk/inspector/Inspector.h"
#include "services/Server.h"

namespace app {

std::filesystem::path DefaultDataDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
    return std::filesystem::path(xdg) / "roadside";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "share" / "roadside";
  return std::filesystem::temp_directory_path() / "roadside";
}

namespace {
constexpr double kFrameSeconds = 1.0 / 60.0;
constexpr double kWarmupSeconds = 60.0;
// Headless display-only work starts this long before a picture is taken, so particles, flying
// coins and the coin pile have settled into what a player would see.
constexpr double kDisplayLeadSeconds = 10.0;
// A window frame never advances the game by more than this, so a stall (dragging the window, a
// debugger) does not fast-forward the station.
constexpr double kMaxWindowFrameSeconds = 0.1;
// Pictures of the screen are this wide, in the device's shape; the window opens this high.
constexpr int kPictureWidth = 1080;
constexpr int kWindowHeight = 960;
// Shapes beyond these (height / width) are no phone or tablet; a profile's display is held to them.
constexpr double kTallestShape = 3.0, kWidestShape = 0.5;
// 2026-01-01T00:00:00Z: headless runs start their device clock on a fixed day.
constexpr std::int64_t kHeadlessEpoch = 1767225600;
// One device language for everything that asks for it. The profile's locale is what the device's
// java.util.Locale answers (the privacy popup's links follow it), and the same language is the one
// the game's texts start in. A profile without a locale is a device that reports none: then both
// follow the process locale, as ICU's default culture does. `forced` (--language) overrides the
// language of both; a name the platform's language list lacks changes only the texts' language.
void SetDeviceLanguage(platform::DeviceProfile& profile, const std::string& forced) {
  std::string locale;
  if (profile.locale) {
    locale = profile.locale->language;
    if (!profile.locale->country.empty()) locale += "_" + profile.locale->country;
  } else {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
      if (const char* value = std::getenv(variable); value && *value) {
        locale = value;
        break;
      }
  }
  engine::Application::SetSystemLanguage(engine::Application::LanguageOfLocale(locale));
  engine::Application::SetSystemCountry(engine::Application::CountryOfLocale(locale));
  if (forced.empty()) return;
  engine::Application::SetSystemLanguage(forced);
  const std::string code = engine::Application::LanguageCode(forced);
  if (code.empty()) return;
  if (!profile.locale) profile.locale = platform::LocaleProfile{code, engine::Application::SystemCountry()};
  profile.locale->language = code;
}

// The port the last run's local services listened on (0: none). The file is only a hint, so
// anything else in its place (a FIFO, a device, garbage) is passed over with a line, never waited on.
int SavedServicesPort(const std::filesystem::path& file) {
  const auto text = engine::ReadBoundedFileIfPresent(file, 64);
  if (!text) std::fprintf(stderr, "roadside: ignoring %s: %s\n", file.c_str(), text.Reason().c_str());
  if (!text || !*text) return 0;
  int port = 0;
  std::istringstream(**text) >> port;
  return port > 0 && port < 65536 ? port : 0;
}

void SaveServicesPort(const std::filesystem::path& file, int port) {
  // Whatever is not a regular file there goes first (the link or FIFO itself, not what it names); the
  // open neither follows a link nor waits on a FIFO put there since.
  std::error_code error;
  const auto type = std::filesystem::symlink_status(file, error).type();
  if (type != std::filesystem::file_type::regular && type != std::filesystem::file_type::not_found)
    std::filesystem::remove(file, error);
  const int fd =
      ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // A failed write only costs the next run this port: it takes whichever is free.
    const std::string text = std::to_string(port) + "\n";
    [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
  }
  ::close(fd);
}
}  // namespace

// The device's screen shape: height / width.
double ShapeOf(const platform::DisplayProfile& display) {
  return std::clamp(static_cast<double>(display.heightPixels) / display.widthPixels, kWidestShape,
                    kTallestShape);
}

namespace {

class ServicesInProcess final : public engine::InProcessServer {
 public:
  explicit ServicesInProcess(services::Server& server) : server_(server) {}

  Answer Serve(std::string_view method, std::string_view target, const engine::WebHeaders& headers,
               const std::string& body) override {
    // The server's work is what its own threads did over a socket: not the frame's doing, so not
    // counted as the frame's allocations.
    const bool paused = AllocationCountingPaused();
    PauseAllocationCounting(true);
    services::InProcessAnswer a = server_.Answer({std::string(method), std::string(target), headers, body});
    PauseAllocationCounting(paused);
    return {a.status, std::move(a.headers), std::move(a.body), a.declaredBytes, a.brokenOff};
  }

 private:
  services::Server& server_;
};

}  // namespace

std::unique_ptr<engine::InProcessServer> InProcessServices(services::Server& server) {
  return std::make_unique<ServicesInProcess>(server);
}

Host::Host(Options options) : options_(std::move(options)), context_(options_) {}
Host::~Host() {
  if (inProcessServices_) engine::WebRequests::ServeInProcess({}, nullptr);
}

// [SECTION] Before the run: every input checked, every output opened

namespace {

// Whether the file can be opened for reading; the reason when not. Non-blocking, so a FIFO is no
// reason to wait.
engine::Result<> Readable(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return engine::Fail(std::strerror(errno));
  struct stat info {};
  const bool folder = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
  ::close(fd);
  if (folder) return engine::Fail(std::strerror(EISDIR));
  return {};
}

// Whether a file can be made in the folder: one is written and removed again.
engine::Result<> FolderWritable(const std::filesystem::path& folder) {
  const std::filesystem::path probe = folder / ".write-probe";
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return engine::Fail(std::strerror(errno));
  const bool written = ::write(fd, "x", 1) == 1;
  const int writeError = errno;
  ::close(fd);
  ::unlink(probe.c_str());
  if (!written) return engine::Fail(std::strerror(writeError));
  return {};
}

// Whether the file can be opened for writing (without truncating it: its writer does that).
engine::Result<> Writable(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "a");
  if (!file) return engine::Fail(std::strerror(errno));
  std::fclose(file);
  return {};
}

// What the program's logger writes before the "logger" configuration is loaded, or when that is
// missing or damaged: the console (warnings and errors) and the log file (everything). This program
// shows the engine's console through the logger, so these outputs stand for it.
class ProgramOutputConfig final : public framework::logging::ILoggerOutputConfig {
 public:
  const std::vector<framework::logging::CategoryConfig>* Categories() const override { return nullptr; }
  framework::logging::Severity TypeFilter() const override {
    return framework::logging::Severity::Warning | framework::logging::Severity::Error;
  }
  std::string OutputProviderType() const override {
    return std::string(framework::logging::TerminalOutput::TypeName);
  }
  std::vector<framework::logging::OutputChoice> AdditionalOutputs() const override {
    return {
        {std::string(framework::logging::FileOutput::TypeName), framework::logging::kDefaultSeverityMask}};
  }
  bool DisableBuiltInOutput() const override { return false; }
  std::string_view ConfigTypeName() const override { return "app.ProgramOutputConfig"; }
};

}  // namespace

int Host::Failed(int status, const std::string& line) {
  if (exitCode_ == 0) exitCode_ = status;
  if (logging_) {
    framework::logging::Log::Error(line);
    framework::logging::Log::Flush();
  } else {
    std::fprintf(stderr, "error: %s\n", line.c_str());
  }
  return status;
}

int Host::Prepare() {
  std::error_code ec;
  if (!std::filesystem::is_directory(options_.contentDir, ec))
    return Failed(exit_status::kContentRefused, "the content folder " + options_.contentDir.string() + " (" +
                                                    options_.contentSource +
                                                    ") does not exist or is not a folder");
  std::filesystem::create_directories(options_.dataDir, ec);
  if (ec)
    return Failed(exit_status::kOutputNotWritten,
                  "cannot create the data folder " + options_.dataDir.string() + ": " + ec.message());
  // Found now, not after a whole session played for nothing.
  if (auto writable = FolderWritable(options_.dataDir); !writable)
    return Failed(exit_status::kOutputNotWritten, "the data folder " + options_.dataDir.string() +
                                                      " cannot be written (" + writable.Reason() +
                                                      "), so no progress could be saved");
  if (const int status = StartLogging()) return status;
  engine::Application::SetPersistentDataPath(options_.dataDir);
  engine::Application::SetResourcesPath(options_.contentDir / "resources");
  // This run's content folder and preferences, whatever an earlier run in this process read.
  game::ForgetContent();
  // Without worlds there is no game to run: say so rather than start a scene that cannot bind.
  if (game::state::WorldsConfig::Instance().units.empty() ||
      game::state::VehiclesConfig::Instance().colors.empty())
    return Failed(
        exit_status::kContentRefused,
        "the game content under " + (options_.contentDir / "resources").string() + " is missing or invalid");
  // The simulated device: a bad profile stops the program rather than leave it to guess. The
  // outside SDKs' sections of the profile are known first.
  platform::outside::RegisterProfileSections();
  if (auto readable = Readable(options_.device); !readable)
    return Failed(exit_status::kBadInput, "--device " + options_.device.string() + ": " + readable.Reason());
  auto profile = platform::DeviceProfile::Load(options_.device);
  if (!profile) return Failed(exit_status::kBadInput, profile.Reason());
  // The device log goes to the file asked for, if any; nothing reads its entries back in a run.
  platform::DeviceLog::KeepEntries(false);
  if (!options_.deviceLog.empty()) {
    if (auto opened = platform::DeviceLog::Open(options_.deviceLog); !opened)
      return Failed(exit_status::kOutputNotWritten, "--device-log: " + opened.Reason());
  }
  SetDeviceLanguage(*profile, options_.language);
  // Headless runs lay the interface out for the device's screen, and pictures take its shape.
  const double shape = ShapeOf(profile->display);
  pictureSize_ = {kPictureWidth, static_cast<int>(std::lround(kPictureWidth * shape))};
  windowSize_ = {static_cast<int>(std::lround(kWindowHeight / shape)), kWindowHeight};
  context_.device.profile = std::move(*profile);
  std::stable_sort(options_.shots.begin(), options_.shots.end(),
                   [](const ScheduledShot& a, const ScheduledShot& b) { return a.atSeconds < b.atSeconds; });
  // --click and --click-if-shown arrive as two lists; they are played in time order, each list's
  // clicks of one second in the order given.
  std::stable_sort(options_.clicks.begin(), options_.clicks.end(),
                   [](const ScriptedClick& a, const ScriptedClick& b) { return a.atSeconds < b.atSeconds; });
  return StartServices();
}

int Host::StartLogging() {
  using framework::logging::Log;
  const bool named = !options_.logFile.empty();
  const std::filesystem::path file = named ? options_.logFile : options_.dataDir / "roadside.log";
  if (auto opened = framework::logging::LogFile::Open(file); !opened)
    return Failed(exit_status::kOutputNotWritten,
                  (named ? "--log " : "cannot write the log file ") + file.string() + ": " + opened.Reason());
  // The log's clock is this run's, from its first second.
  Log::SetSimulatedSeconds(0);
  // The configuration says what the console shows; the command line may say otherwise.
  if (options_.logLevel || options_.quiet) {
    const LogLevel level = options_.logLevel.value_or(LogLevel::Error);
    using framework::logging::Severity;
    Log::SetTypeFilterOverride(framework::logging::TerminalOutput::TypeName,
                               level == LogLevel::Info      ? Severity::All
                               : level == LogLevel::Warning ? Severity::Warning | Severity::Error
                                                            : Severity::Error);
  }
  Log::SetBuiltInConfig(std::make_shared<ProgramOutputConfig>());
  // Engine, SDK and game lines join the framework's on the same console and in the same file.
  engine::Debug::SetSink([](engine::LogType type, std::string_view text) { Log::EngineLine(type, text); });
  logging_ = true;
  Log::Info([&] {
    return "roadside: seed " + std::to_string(options_.seed) +
           (options_.headless ? ", headless" : ", window") + ", data folder " + options_.dataDir.string() +
           ", content " + options_.contentDir.string();
  });
  return exit_status::kOk;
}

void Host::StopLogging() {
  if (!logging_) return;
  framework::logging::Log::Flush();
  if (auto written = framework::logging::LogFile::Written(); !written)
    Failed(exit_status::kOutputNotWritten, "cannot write the log file " +
                                               framework::logging::LogFile::Path().string() + ": " +
                                               written.Reason());
  logging_ = false;
  framework::logging::Log::Flush();
  framework::logging::LogFile::Close();
  engine::Debug::SetSink({});
}

int Host::StartServices() {
  // The run's one services address; StartUp.cpp hands it to every room that talks to them.
  auto& url = context_.servicesUrl;
  if (!options_.servicesUrl.empty()) {
    url = options_.servicesUrl;
    while (!url.empty() && url.back() == '/')
      url.pop_back();
    return exit_status::kOk;
  }
  services::ServerOptions server;
  server.contentDir = options_.contentDir / "services";
  server.logPath = options_.servicesLog;
  server.faultsPath = options_.servicesFaults;
  server.remoteConfigPath = options_.remoteConfig;
  // Each file a flag names is checked here, so a missing one is said before the run rather than
  // served as a 404 nobody reads, and a fault plan that would never fire is refused.
  if (!options_.remoteConfig.empty())
    if (auto readable = Readable(options_.remoteConfig); !readable)
      return Failed(exit_status::kBadInput,
                    "--remote-config " + options_.remoteConfig.string() + ": " + readable.Reason());
  if (!options_.servicesFaults.empty()) {
    std::string error;
    if (!services::FaultPlan::Load(options_.servicesFaults.string(), error))
      return Failed(exit_status::kBadInput, "--services-faults: " + error);
  }
  if (!options_.servicesLog.empty())
    if (auto writable = Writable(options_.servicesLog); !writable)
      return Failed(exit_status::kOutputNotWritten,
                    "--services-log " + options_.servicesLog.string() + ": " + writable.Reason());
  std::error_code ec;
  if (!std::filesystem::is_directory(server.contentDir, ec))
    return Failed(exit_status::kContentRefused,
                  "the content folder " + options_.contentDir.string() + " has no services/ folder");
  // A window plays on real time, so delays are real too; headless runs only simulate them.
  server.realDelays = !options_.headless;
  // Headless, the engine's requests are answered in process (below) and the socket serves only
  // what reaches it from outside, so a few threads do instead of a pool of 64 made at start.
  if (options_.headless) server.limits.threads = 4;
  // The same port as last time when it is free: cached files are keyed by their address, so a new
  // port would make every creative look new.
  const std::filesystem::path portFile = options_.dataDir / "local-services-port";
  std::string error;
  server.port = SavedServicesPort(portFile);
  if (server.port) services_ = services::Server::Start(server, error);
  if (!services_) {
    server.port = 0;
    services_ = services::Server::Start(server, error);
  }
  if (services_) SaveServicesPort(portFile, services_->Port());
  if (!services_) return Failed(exit_status::kRunFailed, "cannot start the local services: " + error);
  url = services_->Url();
  // Headless answers land on the frame their simulated latency says whatever carries them, so the
  // socket only adds a round trip; the window keeps it, as its delays are real.
  if (options_.headless) {
    inProcessServices_ = InProcessServices(*services_);
    engine::WebRequests::ServeInProcess(url, inProcessServices_.get());
  }
  return exit_status::kOk;
}

bool Host::DisplayWanted() const {
  if (!headless_ || options_.fullDisplay) return true;
  // Timed screenshots still to take (they come sorted), then the pictures of the screen at exit:
  // the screenshot, the labels' layout.
  if (nextShot_ < options_.shots.size() &&
      simulated_ + kDisplayLeadSeconds + 1e-9 >= options_.shots[nextShot_].atSeconds)
    return true;
  const bool pictureAtExit = !options_.screenshot.empty() || !options_.labels.empty();
  return pictureAtExit && options_.seconds && simulated_ + kDisplayLeadSeconds + 1e-9 >= *options_.seconds;
}

int Host::OpenInspector() {
  std::stable_sort(options_.inspectAt.begin(), options_.inspectAt.end(),
                   [](const ScheduledShot& a, const ScheduledShot& b) { return a.atSeconds < b.atSeconds; });
  if (options_.adsTrace.empty()) return exit_status::kOk;
  if (auto opened = context_.inspector.OpenTrace(options_.adsTrace); !opened)
    return Failed(exit_status::kOutputNotWritten,
                  "cannot write ads trace " + options_.adsTrace.string() + ": " + opened.Reason());
  return exit_status::kOk;
}

int Host::OpenTimeline() {
  if (options_.timeline.empty()) return exit_status::kOk;
  timeline_ = std::fopen(options_.timeline.c_str(), "w");
  if (!timeline_)
    return Failed(exit_status::kOutputNotWritten,
                  "cannot write timeline " + options_.timeline.string() + ": " + std::strerror(errno));
  // Columns are only ever added at the end, so readers of the older ones keep working.
  std::fputs(
      "minute,coins,level,experience,world,pumps,advertising,prices,payments,levelups,upgrades,"
      "booster_offers,videos,seconds,income_per_minute,interstitials,rewarded_watched,rating_prompts,"
      "booster_activations,purchases,seconds_since_purchase,left_to_buy,played_seconds\n",
      timeline_);
  boosterSubscription_ = game::state::Manager::OnBoosterPopup.Add(
      [this](game::state::BoosterType, const auto&) { ++boosterOffers_; });
  return exit_status::kOk;
}

namespace {
// A row's time without noise: whole numbers as such ("5"), others with at most four decimals.
std::string Decimal(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", value);
  std::string shown(text);
  while (shown.back() == '0')
    shown.pop_back();
  if (shown.back() == '.') shown.pop_back();
  return shown;
}

// Upgrade levels still to buy in the current world, and worlds still to buy.
int LeftToBuy() {
  using game::state::Manager;
  constexpr int top = game::state::WorldData::MaxParameter;
  int left = 0;
  for (const int level :
       {Manager::Pumps().Value(), Manager::Advertising().Value(), Manager::Prices().Value()})
    left += std::max(0, top - level);
  for (const auto& world : game::state::WorldsConfig::Instance().units)
    if (!world->Unlocked()) ++left;
  return left;
}
}  // namespace

void Host::WriteTimelineRow(int row) {
  using game::state::Manager;
  const double step = options_.timelineStep;
  const double at = row * step;
  const double income = row > 0 ? (earned_ - earnedAtLastRow_) * 60.0 / step : 0.0;
  earnedAtLastRow_ = earned_;
  std::fprintf(timeline_, "%s,%lld,%d,%.3f,%d,%d,%d,%d,%lld,%lld,%lld,%lld,%lld", Decimal(at / 60.0).c_str(),
               static_cast<long long>(Manager::Coins().Value()), Manager::Level().Value(),
               static_cast<double>(Manager::Experience().Value()), Manager::World().Value(),
               Manager::Pumps().Value(), Manager::Advertising().Value(), Manager::Prices().Value(),
               static_cast<long long>(context_.game.payments), static_cast<long long>(context_.game.levelUps),
               static_cast<long long>(context_.game.upgrades), boosterOffers_,
               static_cast<long long>(context_.screens.videosRequested));
  std::fprintf(timeline_, ",%s,%.0f,%lld,%lld,%lld,%lld,%lld,%.2f,%d,%.2f\n", Decimal(at).c_str(), income,
               static_cast<long long>(context_.ads.interstitial.shown),
               static_cast<long long>(context_.screens.videosSucceeded),
               static_cast<long long>(context_.screens.ratePrompts),
               static_cast<long long>(context_.screens.boostersActivated), purchases_,
               std::max(0.0, at - lastPurchaseAt_), LeftToBuy(),
               static_cast<double>(frames_) * kFrameSeconds);
}

void Host::AfterTimeMoved() {
  while (timeline_ && simulated_ + 1e-9 >= nextTimelineRow_ * options_.timelineStep)
    WriteTimelineRow(nextTimelineRow_++);
  if (!options_.quiet && simulated_ + 1e-9 >= nextProgressMinute_ * 60.0) {
    using game::state::Manager;
    std::printf("[roadside] %d min simulated: level %d, %lld coins, %lld vehicles paid\n",
                nextProgressMinute_, Manager::Level().Value(),
                static_cast<long long>(Manager::Coins().Value()),
                static_cast<long long>(context_.game.payments));
    std::fflush(stdout);
    ++nextProgressMinute_;
  }
}

void Host::StayAway(double seconds) {
  seconds = std::min(seconds, *options_.seconds - simulated_);
  if (!options_.quiet)
    std::printf("[roadside] the player leaves at minute %.1f for %.0f min (the app is paused)\n",
                simulated_ / 60, seconds / 60);
  engine::Application::SetPaused(true);
  engine::WallClock::Advance(std::chrono::duration<double>(seconds));
  away_ += seconds;
  simulated_ = static_cast<double>(frames_) * kFrameSeconds + away_;
  AfterTimeMoved();
  // One progress line for the whole absence is enough.
  nextProgressMinute_ = std::max(nextProgressMinute_, static_cast<int>(simulated_ / 60 + 1e-9) + 1);
  // A run that ends while the player is away ends with the app in the background.
  if (TimeIsUp()) return;
  engine::Application::SetPaused(false);
  ++returns_;
}

bool Host::TimeIsUp() const {
  return options_.seconds && simulated_ + 1e-9 >= *options_.seconds;
}

void Host::Frame(double dt) {
  if (bot_) bot_->BeforeFrame();
  clock_.Advance(dt);
  engine::Display::SetVisible(DisplayWanted());
  framework::logging::Log::SetSimulatedSeconds(simulated_ + dt);
  const std::uint64_t allocationsBefore = AllocationCount();
  const int scenesBefore = scenesLoaded_;
  engine::Engine::Frame();
  ++frames_;
  if (warmedUp_ && scenesLoaded_ != scenesBefore) {
    const std::uint64_t allocations = AllocationCount() - allocationsBefore;
    ++purchaseFrames_;
    purchaseAllocations_ += allocations;
    purchaseAllocationsMax_ = std::max(purchaseAllocationsMax_, allocations);
  }
  simulated_ += dt;
  // Between frames: the trace's lines of this frame, and the model when one is due.
  context_.inspector.EndFrame();
  WriteScheduledInspections();
  WriteScheduledShots();
  if (!warmedUp_ && simulated_ >= kWarmupSeconds) {
    warmedUp_ = true;
    allocationsAtWarmup_ = AllocationCount();
    framesAtWarmup_ = frames_;
  }
  AfterTimeMoved();
  // Repeats within the frame are counted by now, and the log file gets the frame's lines at once.
  framework::logging::Log::Flush();
}

int Host::RunHeadless() {
  // Answers land on the frame their simulated latency says, so a seed replays exactly.
  engine::WebRequests::SetSimulatedTime(true);
  engine::WallClock::FollowFrames(engine::WallClock::TimePoint(std::chrono::seconds(kHeadlessEpoch)));
  if (!options_.seconds) options_.seconds = kHeadlessDefaultSeconds;
  headless_ = true;
  engine::Input::SetScreenSize(glm::vec2(pictureSize_));
  bot_ = std::make_unique<Bot>(
      options_.bot.value_or(BotKind::Greedy),
      context_.videos.value_or(platform::VideoAnswer::Watched) == platform::VideoAnswer::Watched,
      options_.seed);
  const bool started = StartGame();
  const double speed = options_.speed.value_or(0.0);
  const auto wallStart = std::chrono::steady_clock::now();
  while (started && !Stopped() && !TimeIsUp() && !engine::Application::IsQuitRequested()) {
    PlayScriptedClicks(nullptr);
    if (const double away = bot_->TakeAbsence(); away > 0) {
      StayAway(away);
      continue;
    }
    Frame(kFrameSeconds);
    const double played = static_cast<double>(frames_) * kFrameSeconds;  // exact, not a sum of rounded steps
    simulated_ = played + away_;
    // Simulated seconds are fixed; --speed only paces the played ones against the wall.
    if (speed > 0) std::this_thread::sleep_until(wallStart + std::chrono::duration<double>(played / speed));
  }
  return Finish(std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count());
}

void Host::WriteScheduledShots() {
  while (nextShot_ < options_.shots.size() && simulated_ + 1e-9 >= options_.shots[nextShot_].atSeconds) {
    const auto& shot = options_.shots[nextShot_++];
    auto offscreen = render::OffscreenRenderer::Create(pictureSize_);
    if (offscreen && windowOverlay_) offscreen->Drawer().SetOverlay(windowOverlay_);
    if (offscreen) offscreen->RenderFrame();
    if (!offscreen || !offscreen->WritePng(shot.file))
      Failed(exit_status::kOutputNotWritten, "cannot write screenshot " + shot.file.string());
  }
}

void Host::PlayScriptedClicks(render::Window* window) {
  // Headless, a click is a press this frame and a release the next, through the same pointer path.
  if (headlessReleasePending_) {
    engine::Input::PointerUp(headlessClickAt_);
    headlessReleasePending_ = false;
  }
  while (nextClick_ < options_.clicks.size() && simulated_ + 1e-9 >= options_.clicks[nextClick_].atSeconds) {
    const auto& click = options_.clicks[nextClick_++];
    // A name, or "Name/child/path" below the first active object of that name.
    const std::string_view path(click.widget);
    const auto slash = path.find('/');
    engine::GameObject* widget = engine::GameObject::Find(path.substr(0, slash));
    if (widget && slash != std::string_view::npos) widget = widget->FindChild(path.substr(slash + 1));
    if (!widget) {
      char when[32];
      std::snprintf(when, sizeof when, "%.2f s", click.atSeconds);
      if (click.ifShown)
        framework::logging::Log::Info("--click-if-shown: no widget '" + click.widget + "' to click at " +
                                      when + "; skipped");
      else
        Failed(exit_status::kRunFailed, "--click: no widget '" + click.widget + "' to click at " + when);
      continue;
    }
    const glm::vec2 at = engine::EventSystem::ScreenCenterOf(*widget);
    if (window) {
      window->PushClick(at);
    } else if (!headlessReleasePending_) {
      engine::Input::PointerDown(at);
      headlessClickAt_ = at;
      headlessReleasePending_ = true;
      return;  // the next click waits for this one's release
    }
  }
}

int Host::RunWindow(render::Window& window) {
  engine::WallClock::UseSystem();
  // The bot closes a video once its countdown is over, so it takes the offers as a headless one does.
  if (options_.bot)
    bot_ = std::make_unique<Bot>(
        *options_.bot,
        context_.videos.value_or(platform::VideoAnswer::Watched) == platform::VideoAnswer::Watched,
        options_.seed);
  // A person answers the device's dialogs with the mouse.
  platform::Device::SetInteractive(true);
  const bool started = StartGame();
  // Sound only in a window: a headless run opens no audio device. Without one the game plays silent.
  auto sound = render::SoundPlayer::Open(options_.contentDir / "resources" / "Audio");
  engine::Audio::SetOutput(sound.get());
  // The advert inspector over the game (F2); pictures taken in a window show it as the window does.
  InspectorOverlay inspector(context_.inspector, context_.standIns.get(), options_.inspectorShown);
  window.SetOverlay(&inspector.Overlay());
  windowOverlay_ = &inspector.Overlay();
  // Drawing happens in the frame's render phase, so end-of-frame routines see the finished frame;
  // the mixer takes the frame's volumes (a video turns the game's sound off) with it.
  engine::Engine::SetRenderHook([&window, &sound] {
    window.Present();
    if (sound) sound->Sync();
  });
  const double speed = options_.speed.value_or(1.0);
  const auto wallStart = std::chrono::steady_clock::now();
  auto last = wallStart;
  while (started && !Stopped() && !TimeIsUp() && !engine::Application::IsQuitRequested()) {
    PlayScriptedClicks(&window);
    if (!window.PumpEvents()) break;
    const auto now = std::chrono::steady_clock::now();
    inspector.Update(std::chrono::duration<double>(now - wallStart).count());
    double dt = std::min(std::chrono::duration<double>(now - last).count(), kMaxWindowFrameSeconds);
    last = now;
    // --speed 0 in a window means as fast as the frames come, one frame's worth each.
    dt = speed > 0 ? dt * speed : kFrameSeconds;
    Frame(dt);
  }
  engine::Audio::SetOutput(nullptr);
  sound.reset();
  const int status =
      Finish(std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count());
  window.SetOverlay(nullptr);
  windowOverlay_ = nullptr;
  return status;
}

int Host::Run() {
  int status = Prepare();
  if (status == exit_status::kOk) status = OpenTimeline();
  if (status == exit_status::kOk) status = OpenInspector();
  if (status == exit_status::kOk) {
    std::unique_ptr<render::Window> window;
    if (!options_.headless) {
      window = render::Window::Open("Roadside", windowSize_);
      if (!window) framework::logging::Log::Warning("no window could be opened; playing headless");
    }
    window ? RunWindow(*window) : RunHeadless();
  }
  StopLogging();
  return exitCode_;
}

namespace {

// Writes the whole file and makes sure it reached the file system: a full disk shows up only when
// the buffer is flushed or the file is closed, so both are checked.
engine::Result<> WriteWholeFile(const std::filesystem::path& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (!file) return engine::Fail(std::strerror(errno));
  const bool written =
      std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
  const int writeError = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written) return engine::Fail(std::strerror(writeError));
  if (!closed) return engine::Fail(std::strerror(errno));
  return {};
}

}  // namespace

void Host::WriteInspection(const std::filesystem::path& file, const char* flag) {
  if (auto written = WriteWholeFile(file, context_.inspector.ToJson().dump(2) + "\n"); !written)
    Failed(exit_status::kOutputNotWritten,
           std::string("cannot write ") + flag + " " + file.string() + ": " + written.Reason());
}

void Host::WriteScheduledInspections() {
  while (nextInspection_ < options_.inspectAt.size() &&
         simulated_ + 1e-9 >= options_.inspectAt[nextInspection_].atSeconds)
    WriteInspection(options_.inspectAt[nextInspection_++].file, "--inspect-at");
}

int Host::Finish(double wallSeconds) {
  if (sceneFailure_ != 0) engine::SceneManager::SceneLoadFailed.Remove(std::exchange(sceneFailure_, 0));
  if (sceneLoaded_ != 0) engine::SceneManager::SceneLoaded.Remove(std::exchange(sceneLoaded_, 0));
  allocationsAfterWarmup_ = warmedUp_ ? AllocationCount() - allocationsAtWarmup_ : 0;
  steadyFrames_ = warmedUp_ ? frames_ - framesAtWarmup_ : 0;
  if (refused_) {
    // Nothing was played (the message is out), so there is nothing to save or report.
    framework::core::Core::ShutDown();
    engine::Engine::Shutdown();
    StopLevels();
    return refused_;
  }
  if (Stopped()) {
    char when[32];
    std::snprintf(when, sizeof when, "%.2f", simulated_);
    Failed(exit_status::kRunFailed, "scene " + std::to_string(failedScene_) +
                                        " could not be built (see the error above); the run stopped after " +
                                        when + " simulated seconds");
  }
  // A picture asked for at a second the run never reached is a picture not written.
  for (; nextShot_ < options_.shots.size(); ++nextShot_) {
    char when[64];
    std::snprintf(when, sizeof when, "%g: the run ended at %.2f simulated seconds",
                  options_.shots[nextShot_].atSeconds, simulated_);
    Failed(exit_status::kOutputNotWritten,
           "--screenshot-at " + options_.shots[nextShot_].file.string() + " was not taken at " + when);
  }
  if (!options_.screenshot.empty()) {
    auto offscreen = render::OffscreenRenderer::Create(pictureSize_);
    if (offscreen && windowOverlay_) offscreen->Drawer().SetOverlay(windowOverlay_);
    if (offscreen) offscreen->RenderFrame();
    if (!offscreen || !offscreen->WritePng(options_.screenshot))
      Failed(exit_status::kOutputNotWritten, "cannot write screenshot " + options_.screenshot.string());
  }
  if (timeline_) {
    game::state::Manager::OnBoosterPopup.Remove(boosterSubscription_);
    if (coinsSubscription_ != 0) game::state::Manager::Coins().OnValueChange.Remove(coinsSubscription_);
    if (std::fclose(std::exchange(timeline_, nullptr)) != 0)
      Failed(exit_status::kOutputNotWritten,
             "cannot write timeline " + options_.timeline.string() + ": " + std::strerror(errno));
  }
  for (; nextInspection_ < options_.inspectAt.size(); ++nextInspection_) {
    char when[64];
    std::snprintf(when, sizeof when, "%g: the run ended at %.2f simulated seconds",
                  options_.inspectAt[nextInspection_].atSeconds, simulated_);
    Failed(
        exit_status::kOutputNotWritten,
        "--inspect-at " + options_.inspectAt[nextInspection_].file.string() + " was not written at " + when);
  }
  if (!options_.inspect.empty()) WriteInspection(options_.inspect, "--inspect");
  if (!options_.labels.empty())
    if (auto written = WriteLabels(); !written)
      Failed(exit_status::kOutputNotWritten,
             "cannot write labels " + options_.labels.string() + ": " + written.Reason());
  context_.consent.Detach();
  // Everything held must be on disk before the run may count as done; the store retried on its own
  // while the run went on, and this is its last try.
  engine::PlayerPrefs::Save();
  const engine::Result<> saved = engine::PlayerPrefs::LastWrite();
  if (!saved)
    Failed(exit_status::kOutputNotWritten, "this run's progress could not be saved to " +
                                               options_.dataDir.string() + " (" + saved.Reason() +
                                               "); the last saved progress there is unchanged");
  auto& figures = context_.figures;
  figures.simulatedSeconds = simulated_;
  figures.wallSeconds = wallSeconds;
  figures.frames = frames_;
  figures.allocationsAfterWarmup = allocationsAfterWarmup_;
  figures.steadyFrames = steadyFrames_;
  figures.purchaseFrames = purchaseFrames_;
  figures.allocationsInPurchaseFrames = purchaseAllocations_;
  figures.allocationsPerPurchaseFrameMax = purchaseAllocationsMax_;
  figures.progressSaved = saved.Ok();
  figures.bot = bot_ ? Bot::Name(bot_->Kind()) : "none";
  figures.playedSeconds = static_cast<double>(frames_) * kFrameSeconds;
  figures.sessions = returns_ + 1;
  // While the framework's services are still up: the report reads the language and the
  // cross-promotion's state from them.
  const nlohmann::json report = context_.Report();
  framework::core::Core::ShutDown();
  engine::Engine::Shutdown();
  StopLevels();
  if (auto closed = context_.inspector.CloseTrace(); !closed)
    Failed(exit_status::kOutputNotWritten,
           "cannot write ads trace " + options_.adsTrace.string() + ": " + closed.Reason());
  // After the engine, so nothing is still talking to it; the request log is complete from here.
  if (inProcessServices_) engine::WebRequests::ServeInProcess({}, nullptr);
  inProcessServices_.reset();
  if (services_) services_->Stop();
  platform::DeviceLog::Close();
  if (!options_.report.empty())
    if (auto written = WriteWholeFile(options_.report, report.dump(2) + "\n"); !written)
      Failed(exit_status::kOutputNotWritten,
             "cannot write report " + options_.report.string() + ": " + written.Reason());
  return exitCode_;
}

engine::Result<> Host::WriteLabels() const {
  nlohmann::json labels = nlohmann::json::array();
  for (const auto* label : framework::localization::Label::All()) {
    if (!label->IsActive()) continue;
    const auto layout = label->Describe();
    labels.push_back({{"path", layout.path},
                      {"key", layout.key},
                      {"language", layout.language},
                      {"lines", layout.lines},
                      {"display", layout.display},
                      {"font", layout.font},
                      {"font_size", layout.fontSize},
                      {"default_font_size", layout.defaultFontSize},
                      {"scale", layout.scale},
                      {"box", {layout.boxWidth, layout.boxHeight}},
                      {"text_size", {layout.textWidth, layout.textHeight}},
                      {"overflows", layout.overflows}});
  }
  // Through the same writer as the report: a full disk shows only at the flush.
  return WriteWholeFile(options_.labels, labels.dump(2) + "\n");
}

}  // namespace app
