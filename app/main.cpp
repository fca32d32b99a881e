// roadside: the game. With a display it opens a window; without one, or with --headless, it plays a
// headless session and prints one progress line per simulated minute.
#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/Host.h"

#ifndef ROADSIDE_CONTENT_DIR
#define ROADSIDE_CONTENT_DIR "content"
#endif

namespace {

// CLI11's range check lets NaN through (every comparison with it is false) and its unsigned reader
// takes "-1" as the largest value; these say no, and CLI11 names the flag in the message.
CLI::Validator FiniteRange(double min, double max) {
  return CLI::Validator(
      [min, max](std::string& text) -> std::string {
        double value = 0;
        const char* end = text.data() + text.size();
        const auto [ptr, ec] = std::from_chars(text.data(), end, value);
        if (ec != std::errc() || ptr != end || !std::isfinite(value) || value < min || value > max)
          return "wants a number from " + CLI::detail::to_string(min) + " to " + CLI::detail::to_string(max) +
                 ", got '" + text + "'";
        return {};
      },
      "FINITE in [" + CLI::detail::to_string(min) + " - " + CLI::detail::to_string(max) + "]");
}

std::optional<std::uint64_t> ParseSeed(const std::string& text) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);  // digits only: no sign, no spaces
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  app::Options options;
  CLI::App cli{"Roadside: run a filling station"};
  cli.add_flag("--headless", options.headless, "Run without a window");
  double seconds = 0;
  auto* secondsOpt = cli.add_option("--seconds", seconds, "Simulated seconds to run, then exit")
                         ->check(FiniteRange(0.0, 1e9));
  std::string seed;
  cli.add_option("--seed", seed, "Seed of the random source (0 to 18446744073709551615)")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            return ParseSeed(text)
                       ? std::string()
                       : "wants a whole number from 0 to 18446744073709551615, got '" + text + "'";
          },
          "UINT64"));
  std::string dataDir, contentDir, report;
  cli.add_option("--data-dir", dataDir, "Persistent data folder (default under $XDG_DATA_HOME)");
  cli.add_option("--content", contentDir, "Content folder (default: the source tree's content/)");
  cli.add_option("--report", report, "Write a JSON report here at exit");
  std::string device, deviceLog;
  cli.add_option("--device", device, "Device profile (JSON; default: content/devices/phone.json)");
  cli.add_option("--device-log", deviceLog, "Write every call into the simulated device here (JSON lines)");
  double speed = 0;
  auto* speedOpt = cli.add_option("--speed", speed, "Simulation speed; 0 = as fast as possible")
                       ->check(FiniteRange(0.0, 1e6));
  cli.add_flag("--quiet", options.quiet, "No progress lines");
  std::string bot, screenshot;
  cli.add_option("--bot", bot, "Who plays: greedy (headless default) or none (window default)")
      ->check(CLI::IsMember({"greedy", "none"}));
  cli.add_option("--screenshot", screenshot, "Write a PNG of the last frame here at exit");
  cli.add_flag("--full-display", options.fullDisplay,
               "Headless: run display-only work (particles, coin flights, labels) every frame, as a window "
               "does; same outcome, slower");
  std::string timeline;
  cli.add_option("--timeline", timeline, "Write one CSV row per simulated minute here (balance lab)");
  std::vector<std::string> clicks;
  cli.add_option("--click", clicks, "Click WIDGET@SECONDS at that simulated time, through the pointer path");
  std::vector<std::string> shots;
  cli.add_option("--screenshot-at", shots, "Write a PNG of the frame at simulated second S to FILE (S:FILE, repeatable)");
  std::string videos;
  cli.add_option("--videos", videos,
                 "How the simulated advert network ends rewarded videos: watched, skipped (closed early) or "
                 "unavailable (no fill); default: as the device profile says")
      ->check(CLI::IsMember({"watched", "skipped", "unavailable"}));
  cli.add_option("--language", options.language,
                 "Device language, a name from the configuration (English, German, Arabic, Japanese, ...)");
  std::string labels;
  cli.add_option("--labels", labels,
                 "Write every label's layout (lines, font, size, overflow) as JSON at exit");
  std::string servicesUrl, servicesLog, servicesFaults;
  cli.add_option("--services", servicesUrl, "Base address of the remote services (default: run them locally)");
  cli.add_option("--services-log", servicesLog, "Local services: write one JSON line per request here");
  cli.add_option("--services-faults", servicesFaults, "Local services: inject the faults of this JSON file");
  std::string remoteConfig;
  cli.add_option("--remote-config", remoteConfig,
                 "Local services: serve this JSON file as the remote configuration (default content/services/remote-config.json)");
  std::string adsTrace, inspect;
  std::vector<std::string> inspectAt;
  cli.add_option("--ads-trace", adsTrace,
                 "Write every advert decision (format, placement, source, outcome, reason) here, one JSON line each");
  cli.add_option("--inspect", inspect, "Write the advert inspector's model as JSON here at exit");
  cli.add_option("--inspect-at", inspectAt, "Write the advert inspector's model at simulated second S to FILE (S:FILE, repeatable)");
  cli.footer("In a window, F2 shows or hides the advert inspector over the game: the SDK's start-up and adapter, "
             "each format's supply, consent, remote values, cross-promotion and the last decisions, a page each, "
             "with buttons that force no fill or fill per format on the simulated network.");
  CLI11_PARSE(cli, argc, argv);
  options.adsTrace = adsTrace;
  options.inspect = inspect;
  options.remoteConfig = remoteConfig;
  options.labels = labels;
  options.servicesUrl = servicesUrl;
  options.servicesLog = servicesLog;
  options.servicesFaults = servicesFaults;

  if (!seed.empty()) options.seed = *ParseSeed(seed);
  if (*secondsOpt) options.seconds = seconds;
  if (*speedOpt) options.speed = speed;
  options.report = report;
  options.deviceLog = deviceLog;
  options.screenshot = screenshot;
  options.timeline = timeline;
  if (!bot.empty()) {
    app::BotKind kind;
    app::Bot::Parse(bot, kind);
    options.bot = kind;
  }
  for (const auto& click : clicks) {
    const auto at = click.rfind('@');
    try {
      if (at == std::string::npos) throw std::invalid_argument(click);
      const double when = std::stod(click.substr(at + 1));
      if (!std::isfinite(when)) throw std::invalid_argument(click);
      options.clicks.push_back({click.substr(0, at), when});
    } catch (const std::exception&) {
      std::fprintf(stderr, "roadside: --click wants WIDGET@SECONDS, got '%s'\n", click.c_str());
      return 2;
    }
  }
  // SECONDS:FILE of --screenshot-at and --inspect-at.
  const auto timed = [](const std::vector<std::string>& texts, const char* flag, std::vector<app::ScheduledShot>& into) {
    for (const auto& text : texts) {
      const auto colon = text.find(':');
      try {
        if (colon == std::string::npos || colon + 1 >= text.size()) throw std::invalid_argument(text);
        std::size_t used = 0;
        const double at = std::stod(text.substr(0, colon), &used);
        if (used != colon || at < 0) throw std::invalid_argument(text);
        into.push_back({at, text.substr(colon + 1)});
      } catch (const std::exception&) {
        std::fprintf(stderr, "roadside: %s wants SECONDS:FILE, got '%s'\n", flag, text.c_str());
        return false;
      }
    }
    return true;
  };
  if (!timed(shots, "--screenshot-at", options.shots) || !timed(inspectAt, "--inspect-at", options.inspectAt)) return 2;
  if (videos == "watched") options.videos = app::VideosMode::Watched;
  if (videos == "skipped") options.videos = app::VideosMode::Skipped;
  if (videos == "unavailable") options.videos = app::VideosMode::Unavailable;
  options.dataDir = dataDir.empty() ? app::DefaultDataDir() : std::filesystem::path(dataDir);
  if (!contentDir.empty()) {
    options.contentDir = contentDir;
  } else if (const char* env = std::getenv("ROADSIDE_CONTENT"); env && *env) {
    options.contentDir = env;
  } else {
    options.contentDir = ROADSIDE_CONTENT_DIR;
  }
  options.device = device.empty() ? options.contentDir / "devices" / "phone.json" : std::filesystem::path(device);
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!display || !*display) && (!wayland || !*wayland)) options.headless = true;

  app::Host host(std::move(options));
  return host.Run();
}
