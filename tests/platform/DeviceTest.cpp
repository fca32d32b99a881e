/*
 * Drives the simulated device with the harness clock and checks what it gives back: scheduled
 * callbacks, messages to game objects, log entries and Java objects that answer from the profile.
 * Schedule and SendMessage only queue work; Step and StepSeconds advance frames and run what has
 * come due. The fixture installs a default profile before each test, so a test that needs other
 * answers calls InstallDevice again before its first Java call.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "engine/Application.h"
#include "engine/GameObject.h"
#include "platform/Android.h"
#include "platform/Java.h"
#include "platform/UrlOpener.h"
#include "tests/platform/DeviceFixture.h"

namespace platform_tests {
namespace {

using platform::Device;
using platform::Java;

// Collects the native messages sent to its object.
class Receiver final : public engine::Component {
 public:
  // Pairs "method:argument" with the frame number at arrival, so a test can show that delivery
  // came on a later frame than the send.
  std::vector<std::pair<std::string, std::int64_t>> received;
  void OnNativeMessage(std::string_view method, const std::string& argument) override {
    received.emplace_back(std::string(method) + ":" + argument, engine::Time::FrameCount());
  }
};

TEST_F(DeviceTest, AnswersComeOnALaterFrameInTimeOrder) {
  std::vector<std::string> ran;
  // Queued first but due last. The two callbacks with no delay keep the order in which they were
  // scheduled, and the cancelled one must leave no trace in the list.
  Device::Schedule(0.5, [&] { ran.push_back("late"); });
  Device::Schedule(0, [&] { ran.push_back("first"); });
  Device::Schedule(0, [&] { ran.push_back("second"); });
  const auto cancelled = Device::Schedule(0, [&] { ran.push_back("cancelled"); });
  EXPECT_TRUE(Device::Cancel(cancelled));
  EXPECT_TRUE(ran.empty()) << "never inside the call";
  harness.Step();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
  harness.StepSeconds(0.5);
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "late"}));
  // Zero also shows that the cancelled entry is not left in the queue.
  EXPECT_EQ(Device::PendingCount(), 0u);
}

TEST_F(DeviceTest, WorkScheduledByAnAnswerWaitsForTheNextFrame) {
  int depth = 0;
  // A named std::function lets the lambda schedule itself again. It is captured by reference, so
  // it has to stay alive until the steps below have run.
  std::function<void()> again = [&] {
    ++depth;
    if (depth < 3) Device::Schedule(0, again);
  };
  Device::Schedule(0, again);
  harness.Step();
  // If work added during a frame ran in that same frame, depth would already be 3 here. Instead
  // one step gives 1 and two more give 3, after which nothing is scheduled.
  EXPECT_EQ(depth, 1);
  harness.Step(2);
  EXPECT_EQ(depth, 3);
}

TEST_F(DeviceTest, MessagesArriveThroughTheBridgeAndAreLogged) {
  auto* object = engine::GameObject::Create("receiver");
  auto* receiver = object->AddComponent<Receiver>();
  const auto sentAt = engine::Time::FrameCount();
  Device::SendMessage("receiver", "Closed", "ok", 1.0);
  // The message is due at 1.0 s: nothing may arrive by 0.9 s, and by 1.1 s it must be there.
  harness.StepSeconds(0.9);
  EXPECT_TRUE(receiver->received.empty());
  harness.StepSeconds(0.2);
  ASSERT_EQ(receiver->received.size(), 1u);
  EXPECT_EQ(receiver->received[0].first, "Closed:ok");
  EXPECT_GT(receiver->received[0].second, sentAt);
  const auto messages = platform::DeviceLog::Find("message", "Closed");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["object"], "receiver");
  // Work runs on a frame boundary, so the logged time may be up to one frame (1/60 s) past the due
  // time; the 1e-9 absorbs rounding.
  EXPECT_NEAR(messages[0]["time"].get<double>(), 1.0, 1.0 / 60 + 1e-9);
}

TEST_F(DeviceTest, DeviceLogFileHasOneJsonLinePerEntry) {
  const auto path = harness.DataDir() / "device.jsonl";
  ASSERT_TRUE(platform::DeviceLog::Open(path));
  // Thirty frames of 1/60 s make the 0.5 s that both log lines carry.
  harness.Step(30);
  Java::CallStatic("java.util.Locale", "getDefault");
  platform::UrlOpener::Open("https://example.com/privacy");
  // The log is closed before it is read back, so that buffered lines have reached the file.
  platform::DeviceLog::Close();
  std::ifstream in(path);
  std::vector<nlohmann::ordered_json> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(nlohmann::ordered_json::parse(line));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["kind"], "call");
  EXPECT_EQ(lines[0]["method"], "getDefault");
  EXPECT_EQ(lines[0]["time"], 0.5);
  // Compares the whole entry, so an extra field fails the test. ordered_json also takes the order
  // of the keys into account.
  EXPECT_EQ(
      lines[1],
      (nlohmann::ordered_json{
          {"time", 0.5}, {"kind", "event"}, {"event", "open_url"}, {"url", "https://example.com/privacy"}}));
  const auto failed = platform::DeviceLog::Open("/nonexistent/dir/x.jsonl");
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.Reason(), "cannot write /nonexistent/dir/x.jsonl");
}

TEST_F(DeviceTest, AndroidSystemAnswersFromTheProfile) {
  // Replaces the default profile from SetUp; fields not given here keep their defaults.
  InstallDevice(R"({"locale": {"language": "fr", "country": "FR"},
                    "app": {"packageName": "com.x.game", "version": "2.1"},
                    "installedPackages": ["com.other.game"], "hmsOnly": true,
                    "display": {"widthPixels": 720, "densityDpi": 320},
                    "systemProperties": {"ro.product.model": "Tab 9"}})");
  auto locale = Java::CallStatic("java.util.Locale", "getDefault").AsObject();
  EXPECT_EQ(locale->Call("getLanguage").AsString(), "fr");
  EXPECT_EQ(locale->Call("getISO3Country").AsString(), "FRA");

  auto activity = Java::GetStatic(platform::kPlayerClass, "currentActivity").AsObject();
  auto pm = activity->Call("getPackageManager").AsObject();
  EXPECT_TRUE(pm->Call("getLaunchIntentForPackage", {"com.other.game"}).IsObject());
  // A package that is not in the profile's list answers null, not an exception.
  EXPECT_TRUE(pm->Call("getLaunchIntentForPackage", {"com.not.installed"}).IsNull());
  // The package name has no ".huawei" ending, so the installer is Google Play's package, even
  // though hmsOnly is set.
  EXPECT_EQ(pm->Call("getInstallerPackageName", {"com.x.game"}).AsString(), "com.android.vending");
  auto metrics = activity->Call("getResources").AsObject()->Call("getDisplayMetrics").AsObject();
  EXPECT_EQ(metrics->Get("widthPixels").AsInt(), 720);
  // Android's density is relative to 160 dpi, so 320 / 160 = 2.0.
  EXPECT_FLOAT_EQ(metrics->Get("density").AsFloat(), 2.0f);

  auto utils = Java::CallStatic(platform::kDeviceUtilsClass, "instance").AsObject();
  EXPECT_TRUE(utils->Call("IsHmsOnly").AsBool());
  EXPECT_EQ(utils->Call("GetAndroidSystemProperty", {"ro.product.model"}).AsString(), "Tab 9");
  // An unset system property answers an empty string, not null.
  EXPECT_EQ(utils->Call("GetAndroidSystemProperty", {"ro.unset"}).AsString(), "");
  EXPECT_EQ(utils->Call("getISOCountry").AsString(), "FRA");
  EXPECT_EQ(engine::Application::Identifier(), "com.x.game");

  // Opening an address records it and launches nothing.
  auto view = Java::New("android.content.Intent", {platform::kActionView, "https://x.test/tos"});
  activity->Call("startActivity", {platform::JavaValue(view)});
  EXPECT_EQ(platform::UrlOpener::Opened(), std::vector<std::string>{"https://x.test/tos"});
}

TEST_F(DeviceTest, DeviceWithoutLocaleAnswersNull) {
  InstallDevice(R"({"locale": null})");
  // The null arrives as a Java null, so game code has to test for it before it treats the answer
  // as an object.
  EXPECT_TRUE(Java::CallStatic("java.util.Locale", "getDefault").IsNull());
}

}  // namespace
}  // namespace platform_tests
