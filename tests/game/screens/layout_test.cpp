// The interface on every screen shape from a 4:3 tablet to the tallest phones: every control whole,
// inside the safe margin, and none lying over another.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/Input.h"
#include "tests/game/screens/ScreensFixture.h"

namespace {

struct Shape {
  const char* name;
  glm::vec2 pixels;
};

const Shape kShapes[] = {
    {"4:3 tablet", {1536, 2048}},   {"16:10 tablet", {1600, 2560}}, {"16:9 phone", {1080, 1920}},
    {"19.5:9 phone", {1080, 2340}}, {"20:9 phone", {1080, 2400}},   {"small 19.5:9 window", {540, 1170}},
    {"narrow window", {360, 1000}},
};

// Canvas units kept clear along the sides and the top, and at the bottom for the banner.
constexpr float kSide = 20, kTop = 36, kBannerBand = 140;

class Layout : public screens_test::Screens {
 protected:
  // The controls of the game screen (popups are closed).
  std::vector<engine::GameObject*> Controls() const {
    std::vector<engine::GameObject*> controls;
    for (const char* group : {"HUD", "Upgrades"})
      for (engine::GameObject* child : Find(group)->Children())
        if (child->GetComponent<engine::Button>()) controls.push_back(child);
    return controls;
  }
  // Every button of the interface, popups' included, with the rectangle it lays out at.
  void ForEachButton(engine::GameObject& node, const std::function<void(engine::GameObject&)>& visit) const {
    if (node.GetComponent<engine::Button>()) visit(node);
    for (engine::GameObject* child : node.Children())
      ForEachButton(*child, visit);
  }
};

bool Inside(const engine::Rect& inner, const engine::Rect& outer) {
  return inner.min.x >= outer.min.x - 0.01f && inner.min.y >= outer.min.y - 0.01f &&
         inner.Max().x <= outer.Max().x + 0.01f && inner.Max().y <= outer.Max().y + 0.01f;
}

bool Overlap(const engine::Rect& a, const engine::Rect& b) {
  return a.min.x < b.Max().x && b.min.x < a.Max().x && a.min.y < b.Max().y && b.min.y < a.Max().y;
}

std::string Describe(const engine::Rect& r) {
  std::ostringstream out;
  out << "(" << r.min.x << ", " << r.min.y << ") size (" << r.size.x << ", " << r.size.y << ")";
  return out.str();
}

TEST_F(Layout, EveryShapeShowsEveryControlWholeInsideTheSafeMarginAndNoneOverAnother) {
  Enter();
  auto* canvas = interface->GetComponent<engine::Canvas>();
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    engine::Input::SetScreenSize(shape.pixels);
    const glm::vec2 size = canvas->CanvasSize();
    EXPECT_GE(size.x, 1080 - 0.5f) << "the reference width always fits";
    EXPECT_GE(size.y, 1920 - 0.5f) << "the reference height always fits";
    const engine::Rect safe{{kSide, kBannerBand}, {size.x - 2 * kSide, size.y - kTop - kBannerBand}};
    const auto controls = Controls();
    ASSERT_GE(controls.size(), 10u);
    for (std::size_t i = 0; i < controls.size(); ++i) {
      const engine::Rect r = controls[i]->GetComponent<engine::RectTransform>()->WorldRect();
      EXPECT_TRUE(Inside(r, safe)) << controls[i]->Name() << " at " << Describe(r) << " in "
                                   << Describe(safe);
      for (std::size_t j = 0; j < i; ++j) {
        const engine::Rect other = controls[j]->GetComponent<engine::RectTransform>()->WorldRect();
        EXPECT_FALSE(Overlap(r, other)) << controls[i]->Name() << " lies over " << controls[j]->Name();
      }
    }
    // The popups' buttons lie on the screen too.
    const engine::Rect screen{{0, 0}, size};
    ForEachButton(*interface, [&](engine::GameObject& button) {
      const engine::Rect r = button.GetComponent<engine::RectTransform>()->WorldRect();
      EXPECT_TRUE(Inside(r, screen)) << button.Parent()->Name() << "/" << button.Name() << " at "
                                     << Describe(r);
    });
  }
}

// The upgrade buttons keep a gap to the edges and between each other on the narrowest screen.
TEST_F(Layout, UpgradeButtonsNeverTouchTheEdges) {
  Enter();
  auto* canvas = interface->GetComponent<engine::Canvas>();
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    engine::Input::SetScreenSize(shape.pixels);
    const float width = canvas->CanvasSize().x;
    const float left = Get<engine::RectTransform>("Upgrades/PumpsButton")->WorldRect().min.x;
    const float right = Get<engine::RectTransform>("Upgrades/PricesButton")->WorldRect().Max().x;
    EXPECT_GE(left, kSide);
    EXPECT_LE(right, width - kSide);
  }
}

}  // namespace
