// Privacy consent on the simulated device, as a player meets it: the first-run popup, the devices
// that refuse or never answer, the device profile and log flags, a damaged store.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "tests/e2e/RunRoadside.h"

namespace {

std::string Devices(const char* name) {
  return "'" + (std::filesystem::path(ROADSIDE_CONTENT_DIR) / "devices" / name).string() + "'";
}

std::string Status(const nlohmann::json& report, const char* type) {
  return report["consent"]["statuses"][type]["status"].get<std::string>();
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
  EXPECT_EQ(Status(first.report, "Profiling"), "Unknown");
  // The phone's popup is accepted 2 s after it shows, which waits for the identifier's answer.
  const double answered = consent["statuses"]["PrivacyPolicy"]["answered_second"].get<double>();
  EXPECT_GT(answered, 2.0);
  EXPECT_LT(answered, 3.0);

  const auto second = e2e::RunRoadside("--headless --seconds 30 --seed 2 --quiet", dir);
  ASSERT_EQ(second.exitCode, 0) << second.output;
  EXPECT_EQ(second.report["consent"]["privacy_popup_shown"], 0);
  EXPECT_EQ(Status(second.report, "PrivacyPolicy"), "Granted");
  EXPECT_TRUE(second.report["consent"]["statuses"]["PrivacyPolicy"]["answered_second"].is_null());
  std::filesystem::remove_all(dir);
}

TEST(Consent, EachReadyDeviceEndsAsItShould) {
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
    const auto run = e2e::RunRoadside("--headless --seconds 60 --quiet --device " + Devices(c.device) + e2e::LogFlags(dir), dir);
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
  EXPECT_EQ(e2e::BrokenPromises(dirA / "report.json", dirA / "device.jsonl"), "");
  const auto lines = e2e::ReadJsonLines(dirA / "device.jsonl");
  // Downloaded creatives are handed to the web views by their local paths, which name each run's own
  // data folder and the local services' port (through the cache's name for the address).
  const auto comparable = [](const std::filesystem::path& dir) {
    static const std::regex cacheName(R"(_[0-9]+\.)");
    std::vector<std::string> out;
    for (const auto& line : e2e::ReadJsonLines(dir / "device.jsonl")) {
      std::string text = line.dump();
      for (std::size_t at; (at = text.find(dir.string())) != std::string::npos;) text.replace(at, dir.string().size(), "RUN");
      out.push_back(std::regex_replace(text, cacheName, "_N."));
    }
    return out;
  };
  EXPECT_EQ(comparable(dirA), comparable(dirB));
  std::vector<std::string> seen;
  for (const auto& l : lines) {
    ASSERT_TRUE(l.is_object());
    ASSERT_TRUE(l.contains("time"));
    seen.push_back(l.value("method", l.value("event", "")));
  }
  auto has = [&](const char* what) { return std::find(seen.begin(), seen.end(), what) != seen.end(); };
  EXPECT_TRUE(has("RequestAdvertisingIdentifierAsync"));
  EXPECT_TRUE(has("ShowTosAndPrivacyPolicyPopup"));
  EXPECT_TRUE(has("NativePopupClosed"));
  // The tablet speaks French: the popup links to the French pages.
  for (const auto& l : lines) {
    if (l.value("method", "") == "ShowTosAndPrivacyPolicyPopup") {
      EXPECT_NE(l["args"][6].get<std::string>().find("/fr/"), std::string::npos) << l.dump();
    }
  }
  std::filesystem::remove_all(dirA);
  std::filesystem::remove_all(dirB);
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
  const Case cases[] = {
      {"typo.json", "advertisingId.latencySeconds: expected a number, got \"soon\""},
      {"unknown.json", "hmsonly: unknown field"},
      {"broken.json", "not valid JSON"},
      {"missing.json", "cannot read the file"},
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
  const std::string never = " --device " + Devices("dialog-never-answered.json");
  const auto first = e2e::RunRoadside("--headless --seconds 10 --quiet" + never, dir);
  ASSERT_EQ(first.exitCode, 0) << first.output;
  ASSERT_EQ(Status(first.report, "PrivacyPolicy"), "Unknown");
  for (const char* file : {"playerprefs.txt", "playerprefs.txt.prev"}) {
    std::ofstream(dir / "data" / file, std::ios::trunc)
        << "consent_status_PrivacyPolicy\ti\t1\n\x01\x02 garbage";
  }
  const auto second = e2e::RunRoadside("--headless --seconds 10 --quiet" + never, dir);
  ASSERT_EQ(second.exitCode, 0) << second.output;
  EXPECT_EQ(Status(second.report, "PrivacyPolicy"), "Unknown");
  EXPECT_EQ(Status(second.report, "Analytics"), "Unknown");
  std::filesystem::remove_all(dir);
}

TEST(Consent, InTheWindowThePlayerAcceptsWithTheMouse) {
  const auto dir = e2e::ScratchDir("windowconsent");
  const auto run = e2e::RunRoadside("--seconds 5 --quiet --click PrivacyPopupAccept@3", dir,
                                    "xvfb-run -a -s '-screen 0 1080x1920x24'");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.report["consent"]["privacy_popup_shown"], 1);
  EXPECT_EQ(Status(run.report, "PrivacyPolicy"), "Granted");
  const double answered = run.report["consent"]["statuses"]["PrivacyPolicy"]["answered_second"].get<double>();
  EXPECT_GE(answered, 3.0) << "the profile's headless answer (2 s) does not stand in for the player";
  std::filesystem::remove_all(dir);
}

}  // namespace
