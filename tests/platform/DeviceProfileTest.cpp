/*
 * Turns JSON text and files into device profiles and checks both outcomes: a filled profile, or a
 * reason that names the source and the exact field. Text goes straight to Parse, while Load first
 * decides whether a path may be read at all. Sections added by other code live in a registry
 * shared by the whole process, so they must be registered before a profile using them is parsed.
 * The test that adds its own section clears the registry afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/DeviceProfile.h"
#include "platform/outside/StandIns.h"

namespace platform_tests {
namespace {

using platform::DeviceProfile;

// The fixed source name lets callers compare whole messages. The check is non-fatal because
// GoogleTest's ASSERT macros cannot be used in a function that returns a value.
std::string ErrorOf(const std::string& json) {
  auto profile = DeviceProfile::Parse(json, "p.json");
  EXPECT_FALSE(profile) << json;
  return profile.Reason();
}

TEST(DeviceProfileTest, BadProfilesNameTheField) {
  struct Case {
    const char* json;
    const char* error;
  };
  // Messages are compared in full, path included: nested fields are joined with dots, list items
  // get a zero-based index as in installedPackages[1], and the offending value is shown as JSON,
  // so strings keep their quotes.
  const Case cases[] = {
      {R"({"locale": {"language": "en", "country": "US"}, "colour": "red"})",
       "device profile p.json: colour: unknown field"},
      {R"({"advertisingId": {"latencySeconds": "soon"}})",
       "device profile p.json: advertisingId.latencySeconds: expected a number, got \"soon\""},
      {R"({"advertisingId": {"answer": "maybe"}})",
       "device profile p.json: advertisingId.answer: expected one of \"granted\", \"refused\", \"never\", "
       "got "
       "\"maybe\""},
      {R"({"advertisingId": {"latencySeconds": -1}})",
       "device profile p.json: advertisingId.latencySeconds: must be between 0 and 3600, got -1"},
      {R"({"display": {"widthPixels": 10.5}})",
       "device profile p.json: display.widthPixels: expected a whole number, got 10.5"},
      {R"({"display": {"widthPixels": 1080, "depth": 3}})",
       "device profile p.json: display.depth: unknown field"},
      {R"({"installedPackages": ["a", 3]})",
       "device profile p.json: installedPackages[1]: expected a string, got 3"},
      {R"({"locale": {"language": "EN"}})",
       "device profile p.json: locale.language: expected a two-letter lower-case language code, got \"EN\""},
      {R"({"hmsOnly": "yes"})", "device profile p.json: hmsOnly: expected true or false, got \"yes\""},
      {R"({"app": {"packageName": "com.x.game", "storefront": "HuaweiAppGallery"}})",
       "device profile p.json: app.storefront: \"HuaweiAppGallery\" does not match packageName "
       "\"com.x.game\" "
       "(Huawei builds, and only they, end with \".huawei\")"},
      {R"({"systemProperties": {"ro.a": 1}})",
       "device profile p.json: systemProperties.ro.a: expected a string, got 1"},
      {R"([1, 2])", "device profile p.json: the profile: expected an object, got a list"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ErrorOf(c.json), c.error);
  // 4e444 is beyond the range of a double, so it fails as unreadable JSON and not as a bad field;
  // empty text does too. Just the start of the message is compared here, which leaves the parser's
  // own wording free to change.
  for (const char* broken : {"{\"name\": ", "{\"memory\": {\"totalMegabytes\": 4e444}}", ""})
    EXPECT_EQ(ErrorOf(broken).rfind("device profile p.json: not valid JSON: ", 0), 0u) << broken;
}

TEST(DeviceProfileTest, EmptyProfileIsTheDefaultPhoneAndFieldsOverrideIt) {
  auto plain = DeviceProfile::Parse("{}", "p");
  ASSERT_TRUE(plain) << plain.Reason();
  EXPECT_EQ(plain->locale->language, "en");
  EXPECT_EQ(plain->app.storefront, "GooglePlayStore");
  EXPECT_EQ(plain->advertisingId.answer, platform::AdvertisingIdProfile::Answer::Granted);

  auto huawei = DeviceProfile::Parse(
      R"({"locale": null, "app": {"packageName": "com.x.game.huawei"}, "hmsOnly": true,
          "advertisingId": {"answer": "never", "timeoutSeconds": 4}, "privacyDialog": {"answer": "never"}})",
      "p");
  ASSERT_TRUE(huawei) << huawei.Reason();
  // An explicit null means the device has no locale, unlike leaving the field out, which gives
  // "en" as above.
  EXPECT_FALSE(huawei->locale);
  // No storefront is given here: it follows from the ".huawei" ending of the package name. Stating
  // one that contradicts the name is an error, as the table above shows.
  EXPECT_EQ(huawei->app.storefront, "HuaweiAppGallery");
  EXPECT_TRUE(huawei->hmsOnly);
  EXPECT_EQ(huawei->advertisingId.answer, platform::AdvertisingIdProfile::Answer::Never);
  EXPECT_EQ(huawei->advertisingId.timeoutSeconds, 4);
  EXPECT_EQ(huawei->privacyDialog.answer, platform::PrivacyDialogProfile::Answer::Never);
}

TEST(DeviceProfileTest, LaterStandInsReadTheirOwnSection) {
  struct Network {
    double fillRate = 1;
  };
  // The callback receives a reader for its own section and returns its result as std::any, so the
  // profile can carry a type it knows nothing about.
  platform::ProfileSections::Register("adNetwork", [](platform::ProfileReader& r) -> std::any {
    Network n;
    // The arguments are the field, the value used when it is absent, and the inclusive range.
    n.fillRate = r.Number("fillRate", n.fillRate, 0, 1);
    return n;
  });
  auto absent = DeviceProfile::Parse("{}", "p");
  ASSERT_TRUE(absent) << absent.Reason();
  // The callback runs even when the profile lacks the section, so callers get an object holding
  // the defaults and not a null pointer.
  ASSERT_NE(absent->Section<Network>("adNetwork"), nullptr);
  EXPECT_EQ(absent->Section<Network>("adNetwork")->fillRate, 1);

  auto given = DeviceProfile::Parse(R"({"adNetwork": {"fillRate": 0.5}})", "p");
  ASSERT_TRUE(given) << given.Reason();
  EXPECT_EQ(given->Section<Network>("adNetwork")->fillRate, 0.5);
  // Asking for a type other than the stored one gives null and does not throw.
  EXPECT_EQ(given->Section<int>("adNetwork"), nullptr);

  EXPECT_EQ(ErrorOf(R"({"adNetwork": {"fillRate": 2}})"),
            "device profile p.json: adNetwork.fillRate: must be between 0 and 1, got 2");
  // The callback reads fillRate and nothing else, so any other key in its section counts as
  // unknown.
  EXPECT_EQ(ErrorOf(R"({"adNetwork": {"fill": 1}})"), "device profile p.json: adNetwork.fill: unknown field");
  // Otherwise the section would stay known to tests that run later in the same process.
  platform::ProfileSections::Clear();
}

// Only a regular file of a sane size is read: a FIFO would block start-up for ever, /dev/zero never
// ends. Each is refused at once with a line naming the file.
TEST(DeviceProfileTest, FilesThatAreNoProfileAreClearErrorsWithoutWaiting) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("roadside-profile-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Nothing ever writes to this pipe, so a plain open for reading would hang the test instead of
  // failing it.
  ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0644), 0);
  // Valid JSON whose text alone fills the limit; the 12 characters around it push the file over.
  // Its size is the one thing wrong with it.
  std::ofstream(dir / "huge.json") << "{\"name\": \"" << std::string(DeviceProfile::kMaxBytes, 'x') << "\"}";
  struct Case {
    std::filesystem::path path;
    std::string reason;
  };
  const Case cases[] = {
      {"/nonexistent/phone.json", "cannot read the file (does not exist)"},
      {"/dev/zero", "cannot read the file (not a regular file)"},
      {dir / "fifo.json", "cannot read the file (not a regular file)"},
      {dir, "cannot read the file (not a regular file)"},
      {dir / "huge.json", "cannot read the file (larger than 1048576 bytes)"},
  };
  for (const auto& c : cases) {
    auto profile = DeviceProfile::Load(c.path);
    EXPECT_FALSE(profile) << c.path;
    EXPECT_EQ(profile.Reason(), "device profile " + c.path.string() + ": " + c.reason);
  }
  std::filesystem::remove_all(dir);
}

// Nesting no profile has is refused while parsing: the error line for a deep field (which shows
// the value) would otherwise recurse through all of it.
TEST(DeviceProfileTest, DeeplyNestedValuesAreRefusedNotWalked) {
  // The brackets are never closed, yet the expected error is about depth: the limit has to stop
  // parsing at the seventeenth level, long before the end of the text is reached.
  const std::string deep(100000, '[');
  for (const std::string& json :
       {"{\"name\": " + deep + "}", "{\"mediation\": {\"rewarded\": " + deep + "}}"})
    EXPECT_EQ(ErrorOf(json), "device profile p.json: not valid JSON: the JSON nests deeper than 16 levels");
}

TEST(DeviceProfileTest, EveryReadyProfileLoads) {
  // The program knows the outside SDKs' sections as well.
  platform::outside::RegisterProfileSections();
  const std::filesystem::path devices = std::filesystem::path(ROADSIDE_CONTENT_DIR) / "devices";
  int count = 0;
  // Whatever lies in the folder must load, so a stray file that is no profile fails here too. The
  // checks are non-fatal, so one run reports all the bad ones.
  for (const auto& entry : std::filesystem::directory_iterator(devices)) {
    auto profile = DeviceProfile::Load(entry.path());
    EXPECT_TRUE(profile) << profile.Reason();
    ++count;
  }
  // An empty folder would otherwise pass without loading anything.
  EXPECT_GE(count, 5);
}

}  // namespace
}  // namespace platform_tests
