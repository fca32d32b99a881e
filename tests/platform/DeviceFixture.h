#pragma once
// A simulated device for tests: the scene harness (manual clock, temporary data folder) with a
// device profile installed, built from JSON so each case states only what it needs.
#include <gtest/gtest.h>

#include <string>

#include "platform/Device.h"
#include "platform/DeviceLog.h"
#include "tests/support/Harness.h"

namespace platform_tests {

// The profile text with defaults for everything it does not say.
inline platform::DeviceProfile ProfileFrom(const std::string& json) {
  auto profile = platform::DeviceProfile::Parse(json, "test");
  EXPECT_TRUE(profile) << profile.Reason();
  return profile ? *profile : platform::DeviceProfile{};
}

class DeviceTest : public ::testing::Test {
 protected:
  void InstallDevice(const std::string& json = "{}") {
    device_ = {ProfileFrom(json)};
    platform::Device::Install(device_);
  }
  void SetUp() override { InstallDevice(); }
  void TearDown() override {
    platform::Device::Uninstall();
    platform::DeviceLog::ClearEntries();
  }

  platform::DeviceRun device_;  // the installed device; outlives the harness
  testing_support::Harness harness;
};

}  // namespace platform_tests
