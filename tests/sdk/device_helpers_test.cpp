// The facade's two device helpers: the installed-app check and the device's country, on a simulated
// device whose answers a case sets.
#include <gtest/gtest.h>

#include "engine/GameObject.h"
#include "platform/Android.h"
#include "sdk/DeviceRegionMechanism.h"
#include "sdk/WhitelistMechanism.h"
#include "tests/sdk/SdkFixture.h"

namespace {

using sdk::QVSDK;

// Cases call Start first and swap the Java device utility afterwards, so they also show that the
// region is asked of the device at each call and not kept from the start-up.
class DeviceHelpersTest : public sdk_test::SdkTest {
 protected:
  // The publisher's device utility answering getISOCountry with `answer`, or failing.
  static void DeviceUtilityAnswers(platform::JavaValue answer, bool fails = false) {
    auto utility = std::make_shared<platform::JavaObject>(std::string(platform::kDeviceUtilsClass));
    // The answer and the failure flag are captured by copy, because the method is called after
    // this helper has returned. The throw happens inside getISOCountry, so fetching the utility
    // itself still succeeds.
    utility->Method("getISOCountry", [answer, fails](platform::JavaArgs) -> platform::JavaValue {
      if (fails) throw platform::JavaException("java.lang.IllegalStateException", "no telephony");
      return answer;
    });
    // The table below calls this once per row under the same class name, so a later registration
    // has to take the place of the earlier one.
    platform::Java::Register(
        platform::JavaClass(std::string(platform::kDeviceUtilsClass))
            .Static("instance", [utility](platform::JavaArgs) -> platform::JavaValue { return utility; }));
  }
};

TEST_F(DeviceHelpersTest, TheRegionIsTheAlpha2CodeOfTheDevicesAlpha3CodeAndUSForAnythingElse) {
  Start();
  struct Case {
    const char* name;
    platform::JavaValue answer;
    bool fails;
    const char* region;
  };
  // A row gets its own region only if the answer is a three-letter country code, in any letter
  // case: "gBr" gives "GB". Even a valid two-letter "DE" falls to "US", which is why no row
  // expects "DE" except the one answering "DEU".
  const Case cases[] = {
      {"a country", "DEU", false, "DE"},
      {"lower case", "jpn", false, "JP"},
      {"mixed case", "gBr", false, "GB"},
      {"a country far from the first letters", "ZWE", false, "ZW"},
      {"a retired name of a country", "BUR", false, "MM"},
      {"no such country", "XYZ", false, "US"},
      {"the unknown region", "ZZZ", false, "US"},
      {"a retired code of no one country", "ANT", false, "US"},
      {"empty", "", false, "US"},
      {"an alpha-2 code", "DE", false, "US"},
      {"a numeric code", "276", false, "US"},
      {"the world", "001", false, "US"},
      {"too long", "DEUT", false, "US"},
      {"null", nullptr, false, "US"},
      {"not a string", std::int32_t{276}, false, "US"},
      {"the utility fails", "DEU", true, "US"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceUtilityAnswers(c.answer, c.fails);
    EXPECT_EQ(QVSDK::GetDeviceRegion(), c.region);
  }
  // Here the class lookup fails, a step earlier than the throwing method in the last row; both
  // have to end in "US".
  platform::Java::Unregister(platform::kDeviceUtilsClass);
  EXPECT_EQ(QVSDK::GetDeviceRegion(), "US") << "no device utility at all";
}

TEST_F(DeviceHelpersTest, TheProfilesCountryReachesTheRegionThroughTheDevice) {
  adjustProfile = [](platform::DeviceProfile& profile) {
    // Language and country differ so that the source shows: a region taken from the language would
    // come out as "DE".
    profile.locale = platform::LocaleProfile{"de", "AT"};
  };
  Start();
  EXPECT_EQ(QVSDK::GetDeviceRegion(), "AT");
}

TEST_F(DeviceHelpersTest, TheHelpersAreChildrenOfTheFacadeInTheStartUpsOrder) {
  Start();
  auto* facade = engine::GameObject::Find("QVSDK");
  ASSERT_NE(facade, nullptr);
  std::vector<std::string> children;
  for (auto* child : facade->Children())
    children.push_back(child->Name());
  // Gives a child's position among its siblings; a missing name gives children.size(), one past
  // the last valid position.
  const auto at = [&](const char* name) {
    return std::find(children.begin(), children.end(), name) - children.begin();
  };
  // Rules out the missing-name position before the neighbours are compared.
  ASSERT_LT(at("WhitelistMechanism"), static_cast<long>(children.size()));
  EXPECT_EQ(at("DeviceRegionMechanism"), at("WhitelistMechanism") + 1);
  // This also fails when FirebaseManager is absent, since its position would then be the child
  // count.
  EXPECT_LT(at("FirebaseManager"), at("WhitelistMechanism"));
  ASSERT_NE(sdk::WhitelistMechanism::Instance(), nullptr);
  EXPECT_EQ(&sdk::WhitelistMechanism::Instance()->GetGameObject(), facade->FindChild("WhitelistMechanism"));
}

TEST_F(DeviceHelpersTest, AnAppIsInstalledWhenThePackageManagerCanLaunchIt) {
  adjustProfile = [](platform::DeviceProfile& profile) {
    // The second package is the sole entry here that can make IsFbInstalled true.
    profile.installedPackages = {"com.other.game", "com.facebook.orca"};
  };
  Start();
  auto* whitelist = sdk::WhitelistMechanism::Instance();
  ASSERT_NE(whitelist, nullptr);
  EXPECT_TRUE(whitelist->HasApp("com.other.game"));
  EXPECT_FALSE(whitelist->HasApp("com.not.there"));
  EXPECT_TRUE(whitelist->IsFbInstalled());
  // The same package was found a moment ago, so the false below comes from the missing player
  // class and also shows that the earlier answer is not remembered.
  platform::Java::Unregister(platform::kPlayerClass);
  EXPECT_FALSE(whitelist->HasApp("com.other.game")) << "no activity to ask: not installed, logged";
}

}  // namespace
