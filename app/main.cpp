// roadside: the game. With a display it opens a window; without one, or with --headless, it plays a
// headless session and prints one progress line per simulated minute.
#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/ExitStatus.h"
#include "app/Host.h"

#ifndef ROADSIDE_CONTENT_DIR
// Used when the build defines no folder; the relative path resolves against the working directory.
// It has to stay a string literal, because the --content help text joins it to its neighbours at
// compile time.
#define ROADSIDE_CONTENT_DIR "content"
#endif

namespace {

namespace exit_status = app::exit_status;

// CLI11's range check lets NaN through (every comparison with it is false) and its unsigned reader
// takes "-1" as the largest value; these say no, and CLI11 names the flag in the message.
CLI::Validator FiniteRange(double min, double max) {
  // The bounds are captured by value because the validator runs during cli.parse, long after this
  // function has returned. In CLI11 an empty result accepts the text, and anything else is the
  // error shown to the user.
  return CLI::Validator(
      [min, max](std::string& text) -> std::string {
        double value = 0;
        const char* end = text.data() + text.size();
        const auto [ptr, ec] = std::from_chars(text.data(), end, value);
        // Three separate refusals: text that is no number or overflows, text with something left
        // over ("5s" stops at the s, so ptr is not end), and a number that is not finite or lies
        // outside the bounds. from_chars reads "nan" and "inf" successfully, hence isfinite. Both
        // bounds themselves are accepted.
        if (ec != std::errc() || ptr != end || !std::isfinite(value) || value < min || value > max)
          return "wants a number from " + CLI::detail::to_string(min) + " to " + CLI::detail::to_string(max) +
                 ", got '" + text + "'";
        return {};
      },
      "FINITE in [" + CLI::detail::to_string(min) + " - " + CLI::detail::to_string(max) + "]");
}

// Runs twice for a given --seed: once in the flag's validator, where only success matters, and
// once after parsing to get the value. 18446744073709551615 is accepted; one more makes from_chars
// report out of range, which gives nullopt.
std::optional<std::uint64_t> ParseSeed(const std::string& text) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);  // digits only: no sign, no spaces
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// A simulated second written in full: finite and not negative.
std::optional<double> ParseSecond(std::string_view text) {
  double value = 0;
  // The end comes from the view's own length, so a slice of a longer argument works: in "30:a.png"
  // the caller passes just "30" and the colon is never read.
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // "90" and "1.5" pass; "", "90s", "-1", "inf" and "nan" give nullopt. The upper limit is not
  // checked here, since it depends on how long the run lasts; main does that with pastTheEnd.
  if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value) || value < 0)
    return std::nullopt;
  return value;
}

// Prints the message and hands back the usage status; it does not exit by itself, so the caller
// has to return the result.
int Refuse(const std::string& line) {
  std::fprintf(stderr, "error: %s\n", line.c_str());
  return exit_status::kUsage;
}

}  // namespace

// Works in stages whose order matters: declare the flags, parse them, refuse combinations that
// single-flag validators cannot see, settle whether the run is headless, check the timed flags
// against the run's end, resolve the folders, then give everything to the host. Each refusal
// returns before the host is constructed.
int main(int argc, char** argv) {
  app::Options options;
  CLI::App cli{"Roadside: run a filling station"};
  cli.footer(exit_status::kHelpTable);
  // Replaces CLI11's own failure text so that a refused flag starts with "error: ", as the lines
  // from Refuse do.
  cli.failure_message([](const CLI::App*, const CLI::Error& e) {
    return "error: " + std::string(e.what()) + "\nRun with --help for the flags.\n";
  });
  cli.add_flag("--headless", options.headless,
               "Run without a window (default: a window when there is a display)");
  // Read into a local, with the option's handle kept, because the value alone cannot tell an
  // explicit --seconds 0 from no flag at all. --speed below is handled the same way.
  double seconds = 0;
  auto* secondsOpt =
      cli.add_option(
             "--seconds", seconds,
             "Simulated seconds to run, then exit (default: 600 headless; a window runs until closed)")
          ->check(FiniteRange(0.0, 1e9));
  std::string seed;
  cli.add_option("--seed", seed, "Seed of the random source, 0 to 18446744073709551615 (default: 1)")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            return ParseSeed(text)
                       ? std::string()
                       : "wants a whole number from 0 to 18446744073709551615, got '" + text + "'";
          },
          "UINT64"));
  std::string dataDir, contentDir, report;
  cli.add_option("--data-dir", dataDir,
                 "Persistent data folder (default: $XDG_DATA_HOME/roadside, else ~/.local/share/roadside)");
  cli.add_option("--content", contentDir,
                 "Content folder (default: $ROADSIDE_CONTENT, else " ROADSIDE_CONTENT_DIR ")");
  cli.add_option("--report", report, "Write a JSON report here at exit (default: none)");
  std::string device, deviceLog;
  cli.add_option("--device", device, "Device profile, JSON (default: CONTENT/devices/phone.json)");
  cli.add_option("--device-log", deviceLog,
                 "Write every call into the simulated device here, JSON lines (default: none)");
  double speed = 0;
  auto* speedOpt =
      cli.add_option("--speed", speed,
                     "Simulation speed; 0 = as fast as possible (default: 0 headless, 1 in a window)")
          ->check(FiniteRange(0.0, 1e6));
  cli.add_flag("--quiet", options.quiet, "No progress lines, and the console shows errors alone");
  std::string logLevel, logFile;
  cli.add_option(
         "--log-level", logLevel,
         "What the console shows of the log: info, warning or error and above (default: warning, as the "
         "\"logger\" configuration says; error with --quiet)")
      ->check(CLI::IsMember({"info", "warning", "error"}));
  cli.add_option("--log", logFile,
                 "Log file: every line with the simulated second, the wall time and the level (default: "
                 "DATA-DIR/roadside.log, rotated at 4 MiB, 3 kept)");
  std::string bot, screenshot;
  cli.add_option(
         "--bot", bot,
         "Who plays: greedy, session (plays 5-15 min, leaves for 1-3 h), ad-averse (never takes a video, "
         "closes adverts at once), casual (looks every 10-30 s) or none (default: greedy headless, none in a "
         "window)")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            // Parse needs somewhere to put its result, but the validator uses only its yes or no;
            // the kind is parsed again once the command line is accepted.
            app::BotKind kind;
            return app::Bot::Parse(text, kind) ? std::string()
                                               : "wants one of " + app::Bot::Names() + ", got '" + text + "'";
          },
          app::Bot::Names()));
  cli.add_option("--screenshot", screenshot, "Write a PNG of the last frame here at exit (default: none)");
  cli.add_flag("--full-display", options.fullDisplay,
               "Headless: run display-only work (particles, coin flights, labels) every frame, as a window "
               "does; same outcome, slower");
  std::string timeline;
  cli.add_option(
      "--timeline", timeline,
      "Write one CSV row per --timeline-step simulated seconds here, for the balance lab (default: "
      "none)");
  cli.add_option("--timeline-step", options.timelineStep,
                 "Simulated seconds between timeline rows (default 60)")
      ->check(FiniteRange(1.0, 86400.0));
  std::vector<std::string> clicks, clicksIfShown;
  cli.add_option(
      "--click", clicks,
      "Click WIDGET@SECONDS at that simulated time, through the pointer path; a widget that is not "
      "there then fails the run (repeatable)");
  cli.add_option("--click-if-shown", clicksIfShown,
                 "As --click, but a widget that is not on screen then is skipped (repeatable)");
  std::vector<std::string> shots;
  cli.add_option(
      "--screenshot-at", shots,
      "Write a PNG of the frame at simulated second S to FILE (S:FILE, repeatable; default: none)");
  std::string videos;
  cli.add_option("--videos", videos,
                 "How the simulated advert network ends rewarded videos: watched, skipped (closed early) or "
                 "unavailable (no fill) (default: as the device profile says)")
      ->check(CLI::IsMember({"watched", "skipped", "unavailable"}));
  // The text goes straight into the options; the handle is kept so that an explicit empty name can
  // be told from an absent flag and refused after parsing.
  auto* languageOpt = cli.add_option(
      "--language", options.language,
      "Device language, a name from the configuration: English, German, Russian, Turkish, Arabic, "
      "Japanese, ChineseSimplified, Korean (default: the device profile's locale, else $LANG; a "
      "device language the configuration lacks shows English)");
  std::string labels;
  cli.add_option("--labels", labels,
                 "Write every label's layout (lines, font, size, overflow) as JSON at exit (default: none)");
  std::string servicesUrl, servicesLog, servicesFaults;
  auto* servicesOpt = cli.add_option("--services", servicesUrl,
                                     "Base address of the remote services (default: run them locally on an "
                                     "ephemeral 127.0.0.1 port)");
  auto* servicesLogOpt = cli.add_option(
      "--services-log", servicesLog, "Local services: write one JSON line per request here (default: none)");
  auto* servicesFaultsOpt =
      cli.add_option("--services-faults", servicesFaults,
                     "Local services: inject the faults of this JSON plan (default: none)");
  std::string remoteConfig;
  auto* remoteConfigOpt =
      cli.add_option("--remote-config", remoteConfig,
                     "Local services: serve this JSON file as the remote configuration (default: "
                     "CONTENT/services/remote-config.json)");
  std::string adsTrace, inspect;
  std::vector<std::string> inspectAt;
  cli.add_option(
      "--ads-trace", adsTrace,
      "Write every advert decision (format, placement, source, outcome, reason) here, one JSON line each");
  cli.add_option("--inspect", inspect, "Write the advert inspector's model as JSON here at exit");
  cli.add_option("--inspect-at", inspectAt,
                 "Write the advert inspector's model at simulated second S to FILE (S:FILE, repeatable)");
  cli.add_flag("--inspector", options.inspectorShown,
               "In a window, start with the advert inspector shown over the game (F2 shows and hides it)");
  try {
    // Asking for help also leaves through the catch below, as CLI11 reports it by throwing a kind
    // of ParseError whose exit code is 0.
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help is an exit of 0; every refused flag is a usage error.
    return cli.exit(e) == 0 ? exit_status::kOk : exit_status::kUsage;
  }

  // Local-services flags mean nothing when another server answers: saying so beats ignoring them.
  if (*servicesOpt) {
    // An option converts to true when it was given on the command line, so the first of the three
    // present next to --services ends the run with a usage error that names it.
    for (const auto* local : {servicesLogOpt, servicesFaultsOpt, remoteConfigOpt})
      if (*local)
        return Refuse(local->get_name() +
                      " applies to the local services, which do not run with --services " + servicesUrl);
  }
  if (*languageOpt && options.language.empty())
    return Refuse("--language wants a language name from the configuration, got ''");
  // These flags have no validator and no handle: one that was not given copies an empty string, so
  // an explicit empty value and an absent flag look the same from here on.
  options.adsTrace = adsTrace;
  options.inspect = inspect;
  options.remoteConfig = remoteConfig;
  options.labels = labels;
  options.servicesUrl = servicesUrl;
  options.servicesLog = servicesLog;
  options.servicesFaults = servicesFaults;
  options.logFile = logFile;
  // IsMember has limited the text to these three words, so when none matches the flag was absent
  // and the option keeps its default.
  if (logLevel == "info") options.logLevel = app::LogLevel::Info;
  if (logLevel == "warning") options.logLevel = app::LogLevel::Warning;
  if (logLevel == "error") options.logLevel = app::LogLevel::Error;

  // A given seed has already passed ParseSeed in the validator, so the optional holds a value
  // here. Without the flag the options keep their own seed.
  if (!seed.empty()) options.seed = *ParseSeed(seed);
  // Left unset when the flag is absent, which the end computed further down relies on: unset means
  // the default length when headless and no end in a window.
  if (*secondsOpt) options.seconds = seconds;
  if (*speedOpt) options.speed = speed;
  options.report = report;
  options.deviceLog = deviceLog;
  options.screenshot = screenshot;
  options.timeline = timeline;
  if (!bot.empty()) {
    app::BotKind kind;
    // The result is ignored because the validator accepted the same text through the same call, so
    // kind is filled in.
    app::Bot::Parse(bot, kind);
    options.bot = kind;
  }
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // A variable that is set but empty counts as no display. This can only switch headless on, never
  // off, and it must come before the end of the run is worked out, because the default length
  // applies to headless runs alone.
  if ((!display || !*display) && (!wayland || !*wayland)) options.headless = true;
  // What happens after the end of the run never happens: refused now rather than silently skipped.
  const std::optional<double> end =
      options.seconds
          ? options.seconds
          : (options.headless ? std::optional<double>(app::kHeadlessDefaultSeconds) : std::nullopt);
  // Without an end, as in a window with no --seconds, nothing is past it. The small margin keeps a
  // time equal to the end from being refused through rounding: with an end of 600, 600 passes and
  // 600.5 does not.
  const auto pastTheEnd = [&end](double at) { return end && at > *end + 1e-9; };
  // Reads the end without checking that there is one, so call it only after pastTheEnd has
  // returned true.
  const auto endText = [&end] { return CLI::detail::to_string(*end) + " simulated seconds"; };

  // Both flags share one syntax and one set of checks; the list's address tells which flag an
  // entry came from. All --click entries are appended before any --click-if-shown entry, whatever
  // their order on the command line or their times.
  for (const auto* list : {&clicks, &clicksIfShown}) {
    const char* flag = list == &clicks ? "--click" : "--click-if-shown";
    for (const auto& click : *list) {
      // Splits at the last @, so a widget name may contain one: "a@b@5" means widget "a@b" at
      // second 5.
      const auto at = click.rfind('@');
      const auto when =
          at == std::string::npos ? std::nullopt : ParseSecond(std::string_view(click).substr(at + 1));
      // With no @ there is no time to read, and an @ in first place leaves the widget name empty;
      // both are refused.
      if (!when || at == 0)
        return Refuse(std::string(flag) + " wants WIDGET@SECONDS (a second from 0 on), got '" + click + "'");
      if (pastTheEnd(*when))
        return Refuse(std::string(flag) + " " + click + " is past the end of the run (" + endText() + ")");
      options.clicks.push_back({click.substr(0, at), *when, list == &clicksIfShown});
    }
  }
  for (const auto& shot : shots) {
    // Here the time comes first, so the first colon is the separator and the file name may hold
    // more: "12.5:out/a:b.png" gives second 12.5 and "out/a:b.png".
    const auto colon = shot.find(':');
    const auto when =
        colon == std::string::npos ? std::nullopt : ParseSecond(std::string_view(shot).substr(0, colon));
    // The second test catches an empty file name: in "30:" the colon is at 2 and the size is 3.
    // With no colon, when is already empty, so the sum on npos, which would wrap to 0, is not
    // evaluated.
    if (!when || colon + 1 >= shot.size())
      return Refuse("--screenshot-at wants SECONDS:FILE (a second from 0 on), got '" + shot + "'");
    if (pastTheEnd(*when))
      return Refuse("--screenshot-at " + shot + " is past the end of the run (" + endText() + ")");
    options.shots.push_back({*when, shot.substr(colon + 1)});
  }
  for (const auto& at : inspectAt) {
    // Same split and same refusals as for --screenshot-at, kept in a separate list.
    const auto colon = at.find(':');
    const auto when =
        colon == std::string::npos ? std::nullopt : ParseSecond(std::string_view(at).substr(0, colon));
    if (!when || colon + 1 >= at.size())
      return Refuse("--inspect-at wants SECONDS:FILE (a second from 0 on), got '" + at + "'");
    if (pastTheEnd(*when))
      return Refuse("--inspect-at " + at + " is past the end of the run (" + endText() + ")");
    options.inspectAt.push_back({*when, at.substr(colon + 1)});
  }
  // When --videos is absent none of these match, and the option stays as it was so that the device
  // profile can decide.
  if (videos == "watched") options.videos = platform::VideoAnswer::Watched;
  if (videos == "skipped") options.videos = platform::VideoAnswer::Skipped;
  if (videos == "unavailable") options.videos = platform::VideoAnswer::Unavailable;
  options.dataDir = dataDir.empty() ? app::DefaultDataDir() : std::filesystem::path(dataDir);
  // The flag wins over the environment, which wins over the built-in folder; an empty flag or
  // variable falls through to the next. contentSource records which one was used.
  if (!contentDir.empty()) {
    options.contentDir = contentDir;
    options.contentSource = "--content";
  } else if (const char* env = std::getenv("ROADSIDE_CONTENT"); env && *env) {
    options.contentDir = env;
    options.contentSource = "$ROADSIDE_CONTENT";
  } else {
    options.contentDir = ROADSIDE_CONTENT_DIR;
    options.contentSource = "the built-in default";
  }
  // Has to follow the choice of content folder, as the default profile lies inside it. A path
  // given with --device is taken as it stands, not looked up under the content folder.
  options.device =
      device.empty() ? options.contentDir / "devices" / "phone.json" : std::filesystem::path(device);

  // The options are moved from here, so nothing after this line may read them. What Run returns
  // becomes the process's exit status.
  app::Host host(std::move(options));
  return host.Run();
}
