// Privacy consent on the simulated device, as a player meets it: the first-run popup, the devices
// that refuse or never answer, the device profile and log flags, a damaged store.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include "engine/Preferences.h"
#include "tests/e2e/RunRoadside.h"

namespace {

// The single quotes are part of the result: the flags are joined into one command line, and the
// quotes keep a path with spaces together as one argument.
std::string Devices(const char* name) {
  return "'" + (std::filesystem::path(ROADSIDE_CONTENT_DIR) / "devices" / name).string() + "'";
}

// The report is const, so operator[] cannot add a missing key and needs each one to be there. The
// callers therefore assert the exit code first, so a failed run stops the test before its report
// is read.
std::string Status(const nlohmann::json& report, const char* type) {
  return report["consent"]["statuses"][type]["status"].get<std::string>();
}

// A call that tells an outside party something: analytics, crash reporting, remote configuration,
// messaging, attribution, the social SDK, the advert networks and web-view adverts.
bool ToAnOutsideParty(const nlohmann::json& line) {
  // The device log holds events as well as calls. A line with no kind falls back to the empty
  // string and counts as no call.
  if (line.value("kind", "") != "call") return false;
  const std::string cls = line.value("class", "");
  // These four must match the whole class name, while the packages below match by prefix. A class
  // covered by neither passes as harmless, so a new outside SDK has to be added here or the
  // consent tests will not notice it.
  for (const char* outside : {"AttributionSdk", "SocialSdk", "MediationSdk", "IronSourceSdk"})
    if (cls == outside) return true;
  return cls.starts_with("com.tarvolo.sdk.") || cls.starts_with("com.tarvolo.crosspromotion.");
}

// For failure messages. Class and method may be absent, but the line must have a time, because
// operator[] on a const object does not supply a default.
std::string Describe(const nlohmann::json& line) {
  return line.value("class", "") + "." + line.value("method", "") + " at " + line["time"].dump();
}

TEST(Consent, TheFirstRunAsksOnceAndTheAnswerIsKept) {
  const auto dir = e2e::ScratchDir("consent");
  const auto first = e2e::RunRoadside("--headless --seconds 30 --seed 2 --quiet", dir);
  ASSERT_EQ(first.exitCode, 0) << first.output;
  const auto& consent = first.report["consent"];
  EXPECT_EQ(consent["privacy_popup_shown"], 1);
  EXPECT_EQ(Status(first.report, "PrivacyPolicy"), "Granted");
  EXPECT_EQ(Status(first.report, "Analytics"), "Granted");
  EXPECT_EQ(Status(first.report, "AdvertisingIdentifier"), "Granted");
  // Accepting the popup answers for the policy and analytics, not for profiling, which stays
  // unanswered.
  EXPECT_EQ(Status(first.report, "Profiling"), "Unknown");
  // The phone's popup is accepted 2 s after it shows, which waits for the identifier's answer.
  const double answered = consent["statuses"]["PrivacyPolicy"]["answered_second"].get<double>();
  // The identifier's answer comes first and the 2 s count from the popup, so the sum lies above 2.
  // The upper bound allows less than a second for that wait.
  EXPECT_GT(answered, 2.0);
  EXPECT_LT(answered, 3.0);

  // The same folder again, so this run starts from the answers the first one stored.
  const auto second = e2e::RunRoadside("--headless --seconds 30 --seed 2 --quiet", dir);
  ASSERT_EQ(second.exitCode, 0) << second.output;
  EXPECT_EQ(second.report["consent"]["privacy_popup_shown"], 0);
  EXPECT_EQ(Status(second.report, "PrivacyPolicy"), "Granted");
  // The second is null because nothing was answered in this run: the Granted above comes from the
  // store.
  EXPECT_TRUE(second.report["consent"]["statuses"]["PrivacyPolicy"]["answered_second"].is_null());
  std::filesystem::remove_all(dir);
}

// The store flushes up to a second after a change; a run killed within that second used to lose both
// answers, and the next start asked again. The kill comes on the first frame after the one that took
// the answers, told apart in the device log by the analytics consent call those answers cause.
TEST(ConsentKill, AnswersKilledOneFrameAfterTheyWereGivenAreKeptAndNotAskedAgain) {
  const auto dir = e2e::ScratchDir("consentkill");
  const auto data = dir / "data";
  const auto log = dir / "device.jsonl";
  // The 36000 simulated seconds keep the run from ending by itself before the kill, since an
  // orderly end could save the answers and prove nothing.
  const pid_t pid = e2e::StartRoadside({"--headless", "--seconds", "36000", "--seed", "2", "--quiet",
                                        "--device-log", log.string(), "--data-dir", data.string()},
                                       dir / "killed-output.txt");
  ASSERT_GT(pid, 0);
  // Reads the whole log again on each call. The first setConsent gives the time of the answers,
  // and only a line with a strictly greater time counts as a later frame: after a setConsent at
  // 2.50, other lines at 2.50 do not count and one at 2.52 does.
  const auto laterFrameLogged = [&] {
    std::optional<double> answered;
    for (const auto& line : e2e::ReadJsonLines(log)) {
      const double time = line.value("time", 0.0);
      if (answered && time > *answered) return true;
      if (!answered && line.value("method", "") == "setConsent") answered = time;
    }
    return false;
  };
  // A steady clock, so a change of the system time cannot stretch or cut the wait. Past the limit
  // the loop just ends, and the checks after the kill decide.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  bool exited = false;
  while (!laterFrameLogged() && std::chrono::steady_clock::now() < giveUp) {
    // With WNOHANG the call returns 0 while the child runs, and its pid once it has ended. That
    // second case also reaps the child, after which the pid may belong to another process.
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
      exited = true;
      break;
    }
    // The pause is short because every simulated second that passes before the kill gives the
    // ordinary flush a chance to store the answers, which would hide a loss.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Has to come before the kill: a reaped pid must not be signalled.
  ASSERT_FALSE(exited) << "the run ended before it could be killed";
  ::kill(pid, SIGKILL);
  // Waits for the killed child, so that nothing writes to the data folder while it is read below.
  // A death by signal also shows that the run did not reach an orderly end first.
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));

  // The folder is read before the next run starts, because that run may write the store itself.
  const auto entries = engine::detail::LoadPreferencesFolder(data).entries;
  for (const char* key : {"consent_status_PrivacyPolicy", "consent_status_Analytics"}) {
    ASSERT_TRUE(entries.contains(key)) << key << " is not on the disk";
    // The stored 1 is what the report calls Granted. The entry must be an integer one, as std::get
    // throws on any other type.
    EXPECT_EQ(std::get<int>(entries.find(key)->second), 1) << key;
  }
  const auto next = e2e::RunRoadside("--headless --seconds 5 --seed 2 --quiet", dir);
  ASSERT_EQ(next.exitCode, 0) << next.output;
  EXPECT_EQ(next.report["consent"]["privacy_popup_shown"], 0);
  EXPECT_EQ(Status(next.report, "Analytics"), "Granted");
  std::filesystem::remove_all(dir);
}

TEST(Consent, EachReadyDeviceEndsAsItShould) {
  // The statuses each device must end with. Policy stands for analytics too, since the one popup
  // answers both.
  struct Case {
    const char* device;
    const char* advertising;
    const char* policy;
  };
  const Case cases[] = {
      {"no-tracking.json", "Denied", "Granted"},
      {"identifier-never-answers.json", "Denied", "Granted"},  // after the identifier's time-out
      {"huawei.json", "Denied", "Granted"},
      {"tablet.json", "Granted", "Granted"},
      {"dialog-never-answered.json", "Granted", "Unknown"},
  };
  for (const auto& c : cases) {
    const auto dir = e2e::ScratchDir("device");
    const auto run = e2e::RunRoadside(
        "--headless --seconds 60 --quiet --device " + Devices(c.device) + e2e::LogFlags(dir), dir);
    ASSERT_EQ(run.exitCode, 0) << c.device << run.output;
    EXPECT_EQ(Status(run.report, "AdvertisingIdentifier"), c.advertising) << c.device;
    EXPECT_EQ(Status(run.report, "PrivacyPolicy"), c.policy) << c.device;
    EXPECT_EQ(Status(run.report, "Analytics"), c.policy) << c.device;
    EXPECT_GT(run.report["payments"].get<long long>(), 0) << c.device << ": the game plays on";
    EXPECT_EQ(e2e::BrokenPromises(dir), "") << c.device;
    std::filesystem::remove_all(dir);
  }
}

TEST(Consent, TheDeviceLogShowsTheCallsAndAnswersAndASeedReplaysIt) {
  // Each run has its own folder. In a shared one the second run would find the first one's consent
  // and progress, show no popup and log other calls.
  const auto dirA = e2e::ScratchDir("logA");
  const auto dirB = e2e::ScratchDir("logB");
  const auto a =
      e2e::RunRoadside("--headless --seconds 20 --seed 4 --quiet --device-log '" +
                           (dirA / "device.jsonl").string() + "' --device " + Devices("tablet.json"),
                       dirA);
  const auto b =
      e2e::RunRoadside("--headless --seconds 20 --seed 4 --quiet --device-log '" +
                           (dirB / "device.jsonl").string() + "' --device " + Devices("tablet.json"),
                       dirB);
  ASSERT_EQ(a.exitCode, 0) << a.output;
  ASSERT_EQ(b.exitCode, 0) << b.output;
  // Checking the first run is enough, as the second one's log must equal it below.
  EXPECT_EQ(e2e::BrokenPromises(dirA / "report.json", dirA / "device.jsonl"), "");
  const auto lines = e2e::ReadJsonLines(dirA / "device.jsonl");
  // Downloaded creatives are handed to the web views by their local paths, which name each run's own
  // data folder and the local services' port (through the cache's name for the address).
  const auto comparable = [](const std::filesystem::path& dir) {
    // Matches an underscore, digits and a dot, so that "_48213." in a cached file's name becomes
    // "_N." in both logs.
    static const std::regex cacheName(R"(_[0-9]+\.)");
    std::vector<std::string> out;
    for (const auto& line : e2e::ReadJsonLines(dir / "device.jsonl")) {
      std::string text = line.dump();
      // Searches from the start again after each replacement, until no copy of the folder's path
      // is left. It ends because "RUN" does not contain that path.
      for (std::size_t at; (at = text.find(dir.string())) != std::string::npos;)
        text.replace(at, dir.string().size(), "RUN");
      // The folder has to be replaced before this step: if its own name held such a number, the
      // pattern would change it and the search above would no longer find it.
      out.push_back(std::regex_replace(text, cacheName, "_N."));
    }
    return out;
  };
  // Compares whole lists, so a missing, extra or reordered line fails as well as a changed one.
  EXPECT_EQ(comparable(dirA), comparable(dirB));
  std::vector<std::string> seen;
  for (const auto& l : lines) {
    ASSERT_TRUE(l.is_object());
    ASSERT_TRUE(l.contains("time"));
    // A call is listed by its method and an event by its event name. A line with neither adds an
    // empty string.
    seen.push_back(l.value("method", l.value("event", "")));
  }
  auto has = [&](const char* what) { return std::find(seen.begin(), seen.end(), what) != seen.end(); };
  EXPECT_TRUE(has("RequestAdvertisingIdentifierAsync"));
  EXPECT_TRUE(has("ShowTosAndPrivacyPolicyPopup"));
  EXPECT_TRUE(has("NativePopupClosed"));
  // The tablet speaks French: the popup links to the French pages.
  for (const auto& l : lines) {
    // Argument 6 is the privacy link. Without a popup line this loop would check nothing, which is
    // why the popup is required above.
    if (l.value("method", "") == "ShowTosAndPrivacyPolicyPopup") {
      EXPECT_NE(l["args"][6].get<std::string>().find("/fr/"), std::string::npos) << l.dump();
    }
  }
  std::filesystem::remove_all(dirA);
  std::filesystem::remove_all(dirB);
}

// One device language: the popup's texts come from the same language as its links, whatever the
// process locale says, unless --language names another (then both follow it) or the device reports
// no locale (then both follow the process locale).
TEST(Consent, ThePopupTextsAndLinksFollowOneDeviceLanguage) {
  struct Case {
    const char* profile;
    const char* flags;
    const char* processLocale;
    const char* language;  // the report's: the labels' language
    const char* title;
    // The piece that shows the link's language: "/de/" for German. The English row looks for
    // "/legal/roadside/privacy", which has no language folder before its last part.
    const char* linkPart;
  };
  const Case cases[] = {
      {R"({"locale": {"language": "de", "country": "DE"}})", "", "ru_RU.UTF-8", "German", "Wichtiger Hinweis",
       "/de/"},
      {R"({"locale": {"language": "fr", "country": "FR"}})", "--language German", "en_US.UTF-8", "German",
       "Wichtiger Hinweis", "/de/"},
      {R"({"locale": {"language": "de", "country": "DE"}})", "--language English", "de_DE.UTF-8", "English",
       "Important Notice", "/legal/roadside/privacy"},
      {R"({"locale": null})", "", "de_DE.UTF-8", "German", "Wichtiger Hinweis", "/de/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.profile) + " " + c.flags + " LANG=" + c.processLocale);
    const auto dir = e2e::ScratchDir("language");
    // The temporary stream closes at the end of this statement, so the profile is completely
    // written before the program reads it.
    std::ofstream(dir / "device.json") << c.profile;
    // LC_ALL and LC_MESSAGES outrank LANG, so they are removed; otherwise the settings of the
    // machine running the test could hide the row's locale.
    const auto run = e2e::RunRoadside(
        "--headless --seconds 5 --quiet " + std::string(c.flags) + " --device '" +
            (dir / "device.json").string() + "' --device-log '" + (dir / "device.jsonl").string() + "'",
        dir, std::string("env -u LC_ALL -u LC_MESSAGES LANG=") + c.processLocale);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.report.value("language", ""), c.language);
    // Counted because the checks in the loop run only for popup lines: with no popup they would
    // all pass unseen.
    int popups = 0;
    for (const auto& line : e2e::ReadJsonLines(dir / "device.jsonl")) {
      if (line.value("method", "") != "ShowTosAndPrivacyPolicyPopup") continue;
      ++popups;
      EXPECT_EQ(line["args"][0].get<std::string>(), c.title);
      const std::string privacyLink = line["args"][6].get<std::string>();
      EXPECT_TRUE(privacyLink.find(c.linkPart) != std::string::npos) << privacyLink;
    }
    EXPECT_EQ(popups, 1);
    std::filesystem::remove_all(dir);
  }
}

// The player changes the analytics answer in the settings screen, through the pointer path: the
// analytics wrapper and crash collection follow each change, and the last answer is the next run's.
TEST(Consent, TheSettingsEntryChangesTheAnalyticsAnswerAndTheSdkFollowsIt) {
  const auto dir = e2e::ScratchDir("settingsconsent");
  // Keeps the two kinds of call in log order, so a comparison covers which wrapper was told, what,
  // and when relative to the other.
  const auto told = [](const std::filesystem::path& log) {
    std::vector<std::pair<std::string, bool>> out;  // (method, argument) of the analytics consent calls
    for (const auto& line : e2e::ReadJsonLines(log)) {
      const std::string method = line.value("method", "");
      if (method == "setConsent" || method == "setCrashlyticsCollectionEnabled")
        out.emplace_back(method, line["args"][0].get<bool>());
    }
    return out;
  };
  // No bot plays, so the clicks are the only input. The popup has been accepted by about 3 s, the
  // click at 5 opens the settings, and those at 6, 8 and 10 flip the answer to off, on and off.
  const auto first = e2e::RunRoadside(
      "--headless --bot none --seconds 12 --seed 1 --quiet --click SettingsButton@5 --click "
      "Settings/Window/Analytics@6 "
      "--click Settings/Window/Analytics@8 --click Settings/Window/Analytics@10 --device-log '" +
          (dir / "first.jsonl").string() + "'",
      dir);
  ASSERT_EQ(first.exitCode, 0) << first.output;
  EXPECT_EQ(first.output.find("no widget"), std::string::npos) << first.output;
  // Each answer the wrappers hear is an analytics consent call and a crash collection call.
  const auto calls = [](std::initializer_list<bool> answers) {
    // Two calls for each answer, in the order they are expected: {true, false} gives setConsent
    // true, collection true, setConsent false, collection false.
    std::vector<std::pair<std::string, bool>> out;
    for (bool on : answers) {
      out.emplace_back("setConsent", on);
      out.emplace_back("setCrashlyticsCollectionEnabled", on);
    }
    return out;
  };
  EXPECT_EQ(told(dir / "first.jsonl"), calls({true, false, true, false}))
      << "the popup's answer, then the entry's three";
  EXPECT_EQ(Status(first.report, "Analytics"), "Denied");
  EXPECT_EQ(Status(first.report, "PrivacyPolicy"), "Granted");

  // The same folder, so the last answer has to come from the store: no popup appears, and the
  // wrappers are told false once at the start, not the earlier changes.
  const auto next = e2e::RunRoadside("--headless --bot none --seconds 5 --seed 1 --quiet --device-log '" +
                                         (dir / "next.jsonl").string() + "'",
                                     dir);
  ASSERT_EQ(next.exitCode, 0) << next.output;
  EXPECT_EQ(next.report["consent"]["privacy_popup_shown"], 0);
  EXPECT_EQ(told(dir / "next.jsonl"), calls({false}));
  std::filesystem::remove_all(dir);
}

TEST(Consent, ABadDeviceProfileStopsTheProgramWithOneClearLine) {
  const auto dir = e2e::ScratchDir("badprofile");
  std::ofstream(dir / "typo.json") << R"({"advertisingId": {"latencySeconds": "soon"}})";
  std::ofstream(dir / "unknown.json") << R"({"hmsonly": true})";
  std::ofstream(dir / "broken.json") << R"({"locale": )";
  struct Case {
    std::string file;
    std::string line;
  };
  // One row for each way to fail: a value of the wrong type, an unknown key, text that breaks off,
  // and a file deliberately not written above.
  const Case cases[] = {
      {"typo.json", "advertisingId.latencySeconds: expected a number, got \"soon\""},
      {"unknown.json", "hmsonly: unknown field"},
      {"broken.json", "not valid JSON"},
      {"missing.json", "missing.json: No such file or directory"},
  };
  for (const auto& c : cases) {
    const auto run =
        e2e::RunRoadside("--headless --seconds 5 --device '" + (dir / c.file).string() + "'", dir);
    EXPECT_NE(run.exitCode, 0) << c.file;
    EXPECT_NE(run.output.find(c.line), std::string::npos) << run.output;
    EXPECT_TRUE(run.report.is_null()) << "refused to start, so no report";
  }
  std::filesystem::remove_all(dir);
}

// A damaged preferences file must never turn into consent the player did not give.
TEST(Consent, ADamagedStoreGrantsNothing) {
  const auto dir = e2e::ScratchDir("damaged");
  // Nobody answers the dialog in either run, so a Granted in the second could only come from the
  // damaged store.
  const std::string never = " --device " + Devices("dialog-never-answered.json");
  const auto first = e2e::RunRoadside("--headless --seconds 10 --quiet" + never, dir);
  ASSERT_EQ(first.exitCode, 0) << first.output;
  ASSERT_EQ(Status(first.report, "PrivacyPolicy"), "Unknown");
  // Both files are damaged, because the program can fall back to the previous copy when the main
  // one is unusable.
  for (const char* file : {"playerprefs.txt", "playerprefs.txt.prev"}) {
    // The first line is a well-formed entry that grants the policy, and only the second is
    // garbage. A reader that kept what comes before the damage would report Granted.
    std::ofstream(dir / "data" / file, std::ios::trunc)
        << "consent_status_PrivacyPolicy\ti\t1\n\x01\x02 garbage";
  }
  const auto second = e2e::RunRoadside("--headless --seconds 10 --quiet" + never, dir);
  // Damage to the store must not stop the game: the run still ends normally and treats the
  // questions as unanswered.
  ASSERT_EQ(second.exitCode, 0) << second.output;
  EXPECT_EQ(Status(second.report, "PrivacyPolicy"), "Unknown");
  EXPECT_EQ(Status(second.report, "Analytics"), "Unknown");
  std::filesystem::remove_all(dir);
}

TEST(Consent, InTheWindowThePlayerAcceptsWithTheMouse) {
  const auto dir = e2e::ScratchDir("windowconsent");
  // Without --headless the program opens a real window, so xvfb-run supplies a virtual portrait
  // screen; -a picks a free display number. The click at 3 s comes later than the 2 s after which
  // a headless phone accepts by itself.
  const auto run = e2e::RunRoadside("--seconds 5 --quiet --click PrivacyPopupAccept@3", dir,
                                    "xvfb-run -a -s '-screen 0 1080x1920x24'");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.report["consent"]["privacy_popup_shown"], 1);
  EXPECT_EQ(Status(run.report, "PrivacyPolicy"), "Granted");
  const double answered = run.report["consent"]["statuses"]["PrivacyPolicy"]["answered_second"].get<double>();
  EXPECT_GE(answered, 3.0) << "the profile's headless answer (2 s) does not stand in for the player";
  std::filesystem::remove_all(dir);
}

TEST(Consent, WhileTheDialogIsNeverAnsweredNothingReachesAnOutsideParty) {
  const auto dir = e2e::ScratchDir("neveranswered");
  const auto log = dir / "device.jsonl";
  const auto run = e2e::RunRoadside("--headless --seconds 30 --seed 1 --quiet --device-log '" + log.string() +
                                        "' --device " + Devices("dialog-never-answered.json"),
                                    dir);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // Must hold before the log is judged: had the dialog been answered, calls to outside parties
  // would be allowed.
  ASSERT_EQ(Status(run.report, "Analytics"), "Unknown");
  EXPECT_GT(run.report["payments"].get<long long>(), 0)
      << "vehicles were served, so the game had events to report";
  for (const auto& line : e2e::ReadJsonLines(log))
    EXPECT_FALSE(ToAnOutsideParty(line)) << Describe(line);
  std::filesystem::remove_all(dir);
}

TEST(Consent, WhatHappenedBeforeALateAnswerArrivesInOrderOnceItIsGiven) {
  const auto dir = e2e::ScratchDir("lateanswer");
  // The phone, with a player who reads the popup for 20 s.
  std::ifstream in(std::filesystem::path(ROADSIDE_CONTENT_DIR) / "devices" / "phone.json");
  // Starts from the real phone profile and changes one value, so the late answer is the only
  // difference from the ordinary device.
  nlohmann::json profile = nlohmann::json::parse(in);
  profile["privacyDialog"]["afterSeconds"] = 20;
  std::ofstream(dir / "slow-reader.json") << profile.dump();
  const auto log = dir / "device.jsonl";
  const auto run = e2e::RunRoadside("--headless --seconds 40 --seed 1 --quiet --device-log '" + log.string() +
                                        "' --device '" + (dir / "slow-reader.json").string() + "'",
                                    dir);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  ASSERT_EQ(Status(run.report, "Analytics"), "Granted");

  const auto lines = e2e::ReadJsonLines(log);
  // The first analytics consent call marks the moment of the answer in the log.
  const auto answer = std::find_if(lines.begin(), lines.end(),
                                   [](const auto& l) { return l.value("method", "") == "setConsent"; });
  ASSERT_NE(answer, lines.end());
  const double answeredAt = (*answer)["time"].get<double>();
  // The popup waits for the identifier before its 20 s begin, so the answer comes a little after
  // 20.
  EXPECT_GT(answeredAt, 20.0);
  for (const auto& line : lines) {
    // Strictly earlier lines only: the calls the answer releases carry the same time as the answer
    // itself.
    if (line["time"].get<double>() < answeredAt) {
      EXPECT_FALSE(ToAnOutsideParty(line)) << Describe(line) << " before the answer";
    }
  }

  // The game's events from the first 20 s arrive right after the answer, in the order they happened.
  std::vector<std::string> held;
  // Stops at the first line with another time, so events sent live in later frames are not counted
  // as held ones. Comparing the doubles exactly works because lines of one frame log the same
  // value.
  for (auto it = answer + 1; it != lines.end() && (*it)["time"].get<double>() == answeredAt; ++it)
    if (it->value("method", "") == "logEvent" &&
        (*it)["args"][0].get<std::string>().starts_with("vehicle_refueled_"))
      held.push_back((*it)["args"][0].get<std::string>());
  // With fewer than two events the order check below would pass without showing anything.
  EXPECT_GE(held.size(), 2u);
  // The names are compared as text, and equal neighbours pass.
  EXPECT_TRUE(std::is_sorted(held.begin(), held.end())) << nlohmann::json(held).dump();

  // Attribution, started by the answer, is given the analytics id and the push token.
  std::vector<std::string> attribution;
  // The whole log can be searched, because the loop above has already failed the test for any
  // attribution call before the answer.
  for (const auto& line : lines)
    if (line.value("class", "") == "AttributionSdk") attribution.push_back(line.value("method", ""));
  for (const char* call : {"setCustomerUserId", "updateServerUninstallToken"})
    EXPECT_NE(std::find(attribution.begin(), attribution.end(), call), attribution.end()) << call;
  std::filesystem::remove_all(dir);
}

TEST(Consent, InTheWindowThePlayerWithdrawsAnalyticsInTheSettings) {
  const auto dir = e2e::ScratchDir("windowsettings");
  // Accepting at 3 s grants analytics, the click at 5 opens the settings and the one at 6
  // withdraws the answer. The run lasts until 7 s, which leaves a second for the last click to
  // take effect.
  const auto run = e2e::RunRoadside(
      "--seconds 7 --quiet --click PrivacyPopupAccept@3 --click SettingsButton@5 --click "
      "Settings/Window/Analytics@6",
      dir, "xvfb-run -a -s '-screen 0 1080x1920x24'");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output.find("no widget"), std::string::npos) << run.output;
  // Denied needs the last click to land: without it the status would still be the Granted from the
  // popup.
  EXPECT_EQ(Status(run.report, "Analytics"), "Denied") << "the button is on screen and takes the click";
  std::filesystem::remove_all(dir);
}

}  // namespace
