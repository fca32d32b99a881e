// The device's privacy popup drawn over a game canvas of any sorting order: the backdrop darkens
// the game, the panel sits on top, and it is gone once accepted.
#include "platform/Device.h"
#include "platform/Java.h"
#include "platform/PrivacyDialog.h"
#include "tests/platform/DeviceFixture.h"
#include "tests/render/RenderFixture.h"

namespace render_test {
namespace {

class PrivacyDialogDrawing : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    device_ = {platform_tests::ProfileFrom(R"({"privacyDialog": {"answer": "never"}})")};
    platform::Device::Install(device_);
    // A busy game interface high in the order: the dialog still covers it.
    AddImage(AddCanvas(500), {0, 0}, glm::vec2(kSize), kRed);
  }
  void TearDown() override { platform::Device::Uninstall(); }
};

TEST_F(PrivacyDialogDrawing, ThePopupCoversTheGameUntilAccepted) {
  const glm::ivec2 corner{5, 5};
  const glm::ivec2 centre = kSize / 2;
  EXPECT_TRUE(ColorNear(Render(corner), kRed));
  platform::Java::CallStatic(
      platform::PrivacyDialog::ClassName, "ShowTosAndPrivacyPolicyPopup",
      {"Important Notice", "Text", "Terms", "Privacy", "Accept", "https://t", "https://p"});
  const glm::vec4 darkened = kRed * (1 - 0.62f);
  EXPECT_TRUE(ColorNear(Render(corner), glm::vec4(glm::vec3(darkened), 1), 4))
      << "the backdrop dims the game";
  EXPECT_TRUE(ColorNear(Render(centre + glm::ivec2(-130, 0)), {0.98f, 0.98f, 0.97f, 1}, 4))
      << "the panel is on top";
  ASSERT_TRUE(platform::PrivacyDialog::Accept());
  harness_.Step();
  EXPECT_TRUE(ColorNear(Render(corner), kRed));
}

}  // namespace
}  // namespace render_test
