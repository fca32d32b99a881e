/*
 * Checks AndroidUtils' static functions against a simulated device that InstallDevice builds from
 * a JSON description. The first tests feed in an application identifier, device answers and local
 * parameters and read back the chosen storefront, the Huawei-only answer and system properties.
 * The last two turn a Dictionary into a Bundle or a Java map and look at the resulting entries.
 * The Huawei-only answer is kept between calls, so a test that wants a new one must first set a
 * parameter source.
 */
#include <gtest/gtest.h>

#include "engine/Application.h"
#include "platform/Android.h"
#include "platform/Java.h"
#include "platform/JavaTypes.h"
#include "sdk/android/AndroidUtils.h"
#include "tests/platform/DeviceFixture.h"

namespace sdk_tests {
namespace {

using sdk::android::AndroidUtils;
using sdk::android::Dictionary;

class AndroidUtilsTest : public platform_tests::DeviceTest {};

TEST_F(AndroidUtilsTest, StorefrontFollowsThePackageIdentifiersLastPart) {
  // Only a whole last part equal to "huawei" selects AppGallery. The second identifier has it as a
  // middle part, and in the third "roadsidehuawei" merely ends with it, so both stay with Google
  // Play.
  const std::pair<const char*, AndroidUtils::Storefront> cases[] = {
      {"com.tarvolo.roadside.huawei", AndroidUtils::Storefront::HuaweiAppGallery},
      {"com.huawei.roadside", AndroidUtils::Storefront::GooglePlayStore},
      {"com.tarvolo.roadsidehuawei", AndroidUtils::Storefront::GooglePlayStore},
      {"com.tarvolo.roadside", AndroidUtils::Storefront::GooglePlayStore},
  };
  for (const auto& [identifier, storefront] : cases) {
    engine::Application::SetIdentity(identifier, "1.0");
    EXPECT_EQ(AndroidUtils::GetCurrentStorefront(), storefront) << identifier;
  }
}

TEST_F(AndroidUtilsTest, HuaweiOnlyFromTheDeviceOrForcedAndCachedForTheRun) {
  struct Case {
    const char* device;
    const char* forceHms;
    bool expected;
  };
  // The forced value matches "true" in any mix of cases, while "yes" counts as not forced.
  const Case cases[] = {
      {R"({"hmsOnly": true})", "", true},      {R"({"hmsOnly": false})", "TRUE", true},
      {R"({"hmsOnly": false})", "tRuE", true}, {R"({"hmsOnly": false})", "yes", false},
      {R"({"hmsOnly": false})", "", false},
  };
  for (const auto& c : cases) {
    InstallDevice(c.device);
    int lookups = 0;
    // Setting the source also drops the answer kept from the case before. The lambda refers to
    // this iteration's lookups and c, so it has to be replaced before anything asks again after
    // the iteration ends.
    AndroidUtils::SetLocalParameterSource([&](std::string_view key) {
      ++lookups;
      return key == AndroidUtils::ForceHmsKey ? std::string(c.forceHms) : std::string();
    });
    EXPECT_EQ(AndroidUtils::IsHmsOnly(), c.expected) << c.device << " " << c.forceHms;
    // For the cases expecting false, asking this device again would turn the answer to true, so an
    // unchanged answer shows that the first was kept.
    InstallDevice(R"({"hmsOnly": true})");
    EXPECT_EQ(AndroidUtils::IsHmsOnly(), c.expected) << "cached";
    EXPECT_EQ(lookups, 1);
  }
  // A new source is a new run's facade: its device is asked again.
  AndroidUtils::SetLocalParameterSource([](std::string_view) { return std::string(); });
  EXPECT_TRUE(AndroidUtils::IsHmsOnly()) << "the device installed last is Huawei-only";
}

TEST_F(AndroidUtilsTest, MissingDeviceUtilityAnswersSafely) {
  InstallDevice(R"({"hmsOnly": true, "systemProperties": {"ro.x": "1"}})");
  // The installed device would answer true and "1", so the false and the empty string below can
  // only come from the class being gone.
  platform::Java::Unregister(platform::kDeviceUtilsClass);
  EXPECT_FALSE(AndroidUtils::IsHmsOnly());
  EXPECT_EQ(AndroidUtils::GetProp("ro.x"), "");
}

TEST_F(AndroidUtilsTest, GetPropReadsTheDevice) {
  InstallDevice(R"({"systemProperties": {"ro.product.model": "Tab 9"}})");
  EXPECT_EQ(AndroidUtils::GetProp("ro.product.model"), "Tab 9");
  EXPECT_EQ(AndroidUtils::GetProp("ro.none"), "");
}

TEST_F(AndroidUtilsTest, BundleKeepsSupportedValuesInOrder) {
  // The empty value "c" and the vector "d" have no place in the bundle and are left out, so eight
  // entries become six.
  const Dictionary dictionary = {{"a", std::int32_t{1}},
                                 {"b", std::string("x")},
                                 {"c", std::any()},
                                 {"d", std::vector<int>{1, 2}},
                                 {"e", std::int64_t{5}},
                                 {"f", 1.5f},
                                 {"g", 2.5},
                                 {"h", true}};
  auto bundle = std::dynamic_pointer_cast<platform::Bundle>(
      AndroidUtils::CreateAndroidBundleFromDictionary(dictionary));
  ASSERT_TRUE(bundle);
  const auto& e = bundle->Entries();
  ASSERT_EQ(e.size(), 6u);
  const std::vector<std::pair<std::string, platform::JavaValue>> expected = {
      {"a", std::int32_t{1}}, {"b", "x"}, {"e", std::int64_t{5}}, {"f", 1.5f}, {"g", 2.5}, {"h", true}};
  EXPECT_EQ(e, expected);
}

TEST_F(AndroidUtilsTest, MapBoxesEachValueByItsType) {
  // The empty "n" and the char "v" are skipped, which leaves three of the five.
  const Dictionary dictionary = {
      {"s", std::string("x")}, {"i", std::int32_t{1}}, {"l", std::int64_t{2}}, {"n", std::any()}, {"v", 'c'}};
  auto map =
      std::dynamic_pointer_cast<platform::HashMap>(AndroidUtils::CreateJavaMapFromDictionary(dictionary));
  ASSERT_TRUE(map);
  ASSERT_EQ(map->Entries().size(), 3u);
  for (const auto& [k, v] : map->Entries()) {
    EXPECT_EQ(k.AsObject()->ClassName(), "java.lang.String");
  }
  EXPECT_EQ(map->FindString("i")->AsObject()->ClassName(), "java.lang.Integer");
  EXPECT_EQ(map->FindString("l")->AsObject()->ClassName(), "java.lang.Long");
  EXPECT_EQ(platform::Unbox(*map->FindString("s")).AsString(), "x");
  EXPECT_EQ(map->FindString("n"), nullptr);
}

}  // namespace
}  // namespace sdk_tests
