// The 3D part of a frame: shapes through the main camera, painter's order, clipping, lighting,
// particles, and what must not draw.
#include <cmath>
#include <functional>

#include "tests/render/RenderFixture.h"

namespace render_test {
namespace {

using engine::MeshShape;

constexpr glm::ivec2 kCenter = kSize / 2;

class WorldDrawing : public RenderTest {};

TEST_F(WorldDrawing, RedBoxInFrontOfTheCameraShowsRedAtTheCentreOverTheCameraBackground) {
  AddCamera();
  AddShape(MeshShape::Box, {0, 0, 5}, {1, 1, 1}, kRed);

  const SDL_Color center = Render(kCenter);
  EXPECT_GT(center.r, 120);
  EXPECT_LT(center.g, 40);
  EXPECT_LT(center.b, 40);
  EXPECT_EQ(center.a, 255);
  // The top row is the camera's background colour itself.
  EXPECT_TRUE(ColorNear(At({5, kSize.y - 1}), kSky, 1));
}

struct HiddenCase {
  const char* name;
  std::function<void(engine::MeshRenderer&, engine::Camera&)> hide;
};

void PrintTo(const HiddenCase& c, std::ostream* os) {
  *os << c.name;
}

class HiddenShapes : public RenderTest, public ::testing::WithParamInterface<HiddenCase> {};

TEST_P(HiddenShapes, DrawNothing) {
  engine::Camera* camera = AddCamera();
  const SDL_Color empty = Render(kCenter);

  auto* parent = engine::GameObject::Create("Parent");
  engine::MeshRenderer* box = AddShape(MeshShape::Box, {0, 0, 5}, {1, 1, 1}, kRed, parent);
  ASSERT_FALSE(Same(Render(kCenter), empty)) << "the box must show before it is hidden";
  GetParam().hide(*box, *camera);
  EXPECT_TRUE(Same(Render(kCenter), empty));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HiddenShapes,
    ::testing::Values(
        HiddenCase{"InactiveObject",
                   [](engine::MeshRenderer& r, engine::Camera&) { r.GetGameObject().SetActive(false); }},
        HiddenCase{"InactiveParent", [](engine::MeshRenderer& r,
                                        engine::Camera&) { r.GetGameObject().Parent()->SetActive(false); }},
        HiddenCase{"DisabledRenderer", [](engine::MeshRenderer& r, engine::Camera&) { r.SetEnabled(false); }},
        HiddenCase{"TransparentMaterial",
                   [](engine::MeshRenderer& r, engine::Camera&) { r.materials[0]->color.a = 0; }},
        HiddenCase{"ScaledToNothing", [](engine::MeshRenderer& r,
                                         engine::Camera&) { r.GetGameObject().SetLocalScale(glm::vec3(0)); }},
        HiddenCase{"BehindTheCamera",
                   [](engine::MeshRenderer& r, engine::Camera&) {
                     r.GetGameObject().SetLocalPosition({0, 0, -5});
                   }},
        HiddenCase{"BeyondTheFarPlane", [](engine::MeshRenderer&, engine::Camera& c) { c.farClip = 4; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorldDrawing, NoCameraDrawsTheInterfaceOverAPlainBackground) {
  AddShape(MeshShape::Box, {0, 0, 5}, {1, 1, 1}, kRed);
  AddImage(AddCanvas(), {0, 0}, {50, 50}, kGreen);

  EXPECT_TRUE(ColorNear(Render({25, 25}), kGreen));
  const SDL_Color center = At(kCenter);
  EXPECT_LT(center.r, 100) << "no camera, so no scene";
  EXPECT_TRUE(Same(center, At({5, kSize.y - 5})));
}

// Creation order must not decide what is in front.
class PaintersOrder : public RenderTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PaintersOrder, NearerShapeCoversTheFartherOneWhicheverCameFirst) {
  AddCamera();
  if (GetParam()) {
    AddShape(MeshShape::Box, {0, 0, 4}, {0.5f, 0.5f, 0.5f}, kGreen);
    AddShape(MeshShape::Box, {0, 0, 10}, {4, 4, 1}, kRed);
  } else {
    AddShape(MeshShape::Box, {0, 0, 10}, {4, 4, 1}, kRed);
    AddShape(MeshShape::Box, {0, 0, 4}, {0.5f, 0.5f, 0.5f}, kGreen);
  }
  const SDL_Color center = Render(kCenter);
  EXPECT_GT(center.g, 100);
  EXPECT_LT(center.r, 40);
  // Beside the small box, the big one shows.
  EXPECT_GT(At(kCenter + glm::ivec2(60, 0)).r, 100);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, PaintersOrder, ::testing::Bool());

// A camera framed for 9:16 keeps what stands at the side of that frame in the picture on a taller
// screen, where it draws exactly where the camera says it is.
TEST_F(WorldDrawing, ACameraFittedToAShapeKeepsItsSidesOnTallerScreens) {
  engine::Camera* camera = AddCamera();
  camera->fieldOfView = 60;
  // Near the right edge of a 9:16 view: half the view's width at 10 units is 10 * tan(30°) * 9/16.
  const float edge = 10 * std::tan(glm::radians(30.0f)) * 9.0f / 16.0f;
  AddShape(MeshShape::Box, {edge - 0.5f, 0, 10}, {0.6f, 0.6f, 0.6f}, kRed);
  const glm::ivec2 tall{360, 800};
  auto offscreen = render::OffscreenRenderer::Create(tall);
  ASSERT_NE(offscreen, nullptr);
  for (const float fit : {0.0f, 9.0f / 16.0f}) {
    SCOPED_TRACE(fit > 0 ? "fitted" : "not fitted");
    camera->fitAspect = fit;
    offscreen->RenderFrame();
    engine::Input::SetScreenSize(glm::vec2(tall));
    const glm::vec3 at = camera->WorldToScreenPoint({edge - 0.5f, 0, 10});
    engine::Input::SetScreenSize(glm::vec2(kSize));
    if (fit > 0) {
      ASSERT_LT(at.x, tall.x);
      const SDL_Color c = offscreen->PixelAt({static_cast<int>(at.x), static_cast<int>(at.y)});
      EXPECT_GT(c.r, 100);
      EXPECT_LT(c.g + c.b, 40) << "the box, lit, where the camera projects it";
    } else {
      EXPECT_GT(at.x, tall.x) << "a plain camera loses the sides of a taller screen";
    }
  }
}

// A forecourt scene seen from above: grass, a road laid on it, a marking on the road, a box
// standing on the road. Layers that lie on each other must not show through one another, and the
// ground must not cover what stands on it.
TEST_F(WorldDrawing, GroundLayersAndWhatStandsOnThemDrawInTheRightOrder) {
  engine::Camera* camera = AddCamera({0, 8, -10}, {35, 0, 0});
  const glm::vec4 grass{0.3f, 0.8f, 0.3f, 1}, road{0.3f, 0.3f, 0.35f, 1}, paint{1, 1, 0.2f, 1};
  // The grass is a quad turned to face up; the road and marking are thin boxes on it.
  engine::MeshRenderer* ground = AddShape(MeshShape::Quad, {3, 0, 12}, {61, 57, 1}, grass);
  ground->GetGameObject().SetLocalEulerAngles({90, 0, 0});
  AddShape(MeshShape::Box, {0, 0.025f, 10}, {4, 0.05f, 47}, road);
  AddShape(MeshShape::Box, {1.2f, 0.06f, 10}, {0.3f, 0.02f, 53}, paint);
  AddShape(MeshShape::Box, {-1, 0.55f, 6}, {1, 1, 1}, kBlue);
  offscreen_->RenderFrame();

  const auto pixel = [&](glm::vec3 world) {
    const glm::vec3 screen = camera->WorldToScreenPoint(world);
    return At({static_cast<int>(screen.x), static_cast<int>(screen.y)});
  };
  for (float z = 2; z <= 30; z += 0.7f) {
    SCOPED_TRACE("z = " + std::to_string(z));
    const SDL_Color onRoad = pixel({-1.5f, 0.05f, z});
    EXPECT_LT(std::abs(onRoad.g - onRoad.r), 30) << "road, not grass";
    EXPECT_GT(pixel({1.2f, 0.07f, z}).r, 150) << "the marking on the road";
    EXPECT_GT(pixel({4, 0, z}).g, 100) << "grass beside the road";
  }
  // The box's face towards the camera and its top are blue, not road.
  EXPECT_GT(pixel({-1, 0.3f, 5.5f}).b, 100);
  EXPECT_GT(pixel({-1, 1.05f, 6}).b, 100);
}

// A car's cabin on its body: the body's top must not cut into the cabin's front face.
TEST_F(WorldDrawing, BoxStandingOnALargerBoxKeepsItsWholeFace) {
  engine::Camera* camera = AddCamera({2, 9, -9}, {40, 0, 0});
  AddShape(MeshShape::Box, {0, 0.35f, 0}, {1.8f, 0.7f, 3.9f}, kRed);
  AddShape(MeshShape::Box, {0, 0.95f, -0.2f}, {1.5f, 0.55f, 2.0f}, kBlue);
  offscreen_->RenderFrame();
  for (float x = -0.6f; x <= 0.6f; x += 0.2f) {
    for (float y = 0.75f; y <= 1.15f; y += 0.1f) {
      const glm::vec3 screen = camera->WorldToScreenPoint({x, y, -1.21f});
      const SDL_Color c = At({static_cast<int>(screen.x), static_cast<int>(screen.y)});
      EXPECT_GT(c.b, c.r) << "cabin front at x " << x << ", y " << y;
    }
  }
}

// Sunlight from above lights top faces; from the camera's side it lights the faces towards the
// camera. A box seen from above and in front shows both faces.
struct LightCase {
  glm::vec3 direction;
  bool topBrighter;
};

void PrintTo(const LightCase& c, std::ostream* os) {
  *os << "light (" << c.direction.x << ", " << c.direction.y << ", " << c.direction.z << ")";
}

class Lighting : public RenderTest, public ::testing::WithParamInterface<LightCase> {};

TEST_P(Lighting, FacesTowardsTheLightAreBrighter) {
  engine::Camera* camera = AddCamera({0, 3, -4}, {35, 0, 0});
  engine::GameObject::Create("Sun")->AddComponent<engine::Light>()->direction = GetParam().direction;
  AddShape(MeshShape::Box, {0, 0, 0}, {2, 2, 2}, {0.8f, 0.8f, 0.8f, 1});
  offscreen_->RenderFrame();
  const glm::vec3 top = camera->WorldToScreenPoint({0, 1, 0});
  const glm::vec3 front = camera->WorldToScreenPoint({0, 0, -1});
  const int topLevel = At({static_cast<int>(top.x), static_cast<int>(top.y)}).r;
  const int frontLevel = At({static_cast<int>(front.x), static_cast<int>(front.y)}).r;
  if (GetParam().topBrighter)
    EXPECT_GT(topLevel, frontLevel + 20);
  else
    EXPECT_GT(frontLevel, topLevel + 20);
}

INSTANTIATE_TEST_SUITE_P(Directions, Lighting,
                         ::testing::Values(LightCase{{0, -1, 0}, true}, LightCase{{0, 0, 1}, false}));

// A ground quad passing under a low camera crosses the near plane; the part in front must still
// draw right down to the bottom of the screen.
TEST_F(WorldDrawing, ShapesCrossingTheNearPlaneAreClippedNotDropped) {
  AddCamera({0, 0.35f, 0}, {5, 0, 0});
  engine::MeshRenderer* ground = AddShape(MeshShape::Quad, {0, 0, 0}, {2, 2, 1}, kGreen);
  ground->GetGameObject().SetLocalEulerAngles({90, 0, 0});
  const SDL_Color bottom = Render({kCenter.x, 2});
  EXPECT_GT(bottom.g, 100);
  EXPECT_LT(bottom.b, 80);
}

TEST_F(WorldDrawing, ParticlesDrawAtTheirEmitterUntilTheirLifeEnds) {
  AddCamera();
  auto* emitter = engine::GameObject::Create("Sparkle");
  emitter->SetLocalPosition({0, 0, 5});
  auto* particles = emitter->AddComponent<engine::ParticleSystem>();
  particles->burstCount = 5;
  particles->rateOverTime = 0;
  particles->startSpeed = 0;
  particles->gravity = 0;
  particles->startSize = 0.5f;
  particles->startLifetime = 1;
  particles->startColor = {1, 0, 1, 1};
  particles->Play();
  harness_.Step();

  const SDL_Color center = Render(kCenter);
  EXPECT_GT(center.r, 200);
  EXPECT_GT(center.b, 200);
  EXPECT_LT(center.g, 180);
  EXPECT_EQ(offscreen_->Drawer().Stats().particles, 5);

  harness_.StepSeconds(1.1);
  offscreen_->RenderFrame();
  EXPECT_TRUE(Same(At(kCenter), At({kCenter.x + 80, kCenter.y}))) << "gone with their life";
}

// Confetti over the interface covers the game's popups, and a device dialog or advert covers both.
// Magenta sparkles standing still in front of the camera, shown over the interface.
void PlayConfetti(engine::GameObject* parent) {
  auto* emitter = engine::GameObject::Create("Confetti", parent);
  emitter->SetLocalPosition({0, 0, 5});
  auto* particles = emitter->AddComponent<engine::ParticleSystem>();
  particles->overInterface = true;
  particles->burstCount = 5;
  particles->rateOverTime = 0;
  particles->startSpeed = 0;
  particles->gravity = 0;
  particles->startSize = 0.5f;
  particles->startLifetime = 10;
  particles->startColor = {1, 0, 1, 1};
  particles->Play();
}

TEST_F(WorldDrawing, ParticlesOverTheInterfaceGoUnderTheDevicesCanvases) {
  AddCamera();
  PlayConfetti(nullptr);
  auto* popup = AddCanvas(20);
  AddImage(popup, {0, 0}, glm::vec2(kSize), kWhite);
  harness_.Step();
  const SDL_Color over = Render(kCenter);
  EXPECT_GT(over.r, 200);
  EXPECT_LT(over.g, 180) << "the confetti is over the game's popup";

  auto* dialog = AddCanvas(engine::Canvas::kDeviceOrder);
  AddImage(dialog, {0, 0}, glm::vec2(kSize), kBlue);
  EXPECT_TRUE(ColorNear(Render(kCenter), kBlue)) << "the device's dialog covers the confetti";
}

// Confetti that belongs to a popup shows over that popup and under every panel drawn after it, in the
// same canvas or a higher one.
TEST_F(WorldDrawing, ParticlesHeldByAPopupGoUnderThePanelsThatCoverIt) {
  AddCamera();
  auto* canvas = AddCanvas(10);
  auto* popup = AddWidget(canvas, {0, 0}, glm::vec2(kSize), "Popup");
  AddImage(popup, {0, 0}, glm::vec2(kSize), kWhite);
  PlayConfetti(popup);
  auto* list = AddWidget(canvas, {0, 0}, glm::vec2(kSize), "List");
  AddImage(list, {0, 0}, glm::vec2(kSize), kBlue);
  list->SetActive(false);
  auto* other = AddCanvas(20);
  auto* alert = AddImage(other, {0, 0}, glm::vec2(kSize), kGreen);
  alert->GetGameObject().SetActive(false);
  harness_.Step();

  const SDL_Color over = Render(kCenter);
  EXPECT_GT(over.r, 200);
  EXPECT_LT(over.g, 180) << "the confetti is over its own popup";
  list->SetActive(true);
  EXPECT_TRUE(ColorNear(Render(kCenter), kBlue)) << "a panel later in the same canvas covers it";
  list->SetActive(false);
  alert->GetGameObject().SetActive(true);
  EXPECT_TRUE(ColorNear(Render(kCenter), kGreen)) << "a canvas drawn later covers it";
}

}  // namespace
}  // namespace render_test
