#pragma once
// A small scene built from engine data only, drawn off-screen at 360x640 with a canvas whose
// reference resolution is the same size, so canvas units are pixels and pixel checks read plainly.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/GameObject.h"
#include "engine/Input.h"
#include "engine/Rendering.h"
#include "engine/Ui.h"
#include "platform/Device.h"
#include "render/OffscreenRenderer.h"
#include "tests/support/Harness.h"

namespace render_test {

inline constexpr glm::ivec2 kSize{360, 640};
inline constexpr glm::vec4 kSky{0.2f, 0.4f, 0.8f, 1.0f};
inline constexpr glm::vec4 kWhite{1, 1, 1, 1};
inline constexpr glm::vec4 kRed{1, 0, 0, 1};
inline constexpr glm::vec4 kGreen{0, 1, 0, 1};
inline constexpr glm::vec4 kBlue{0, 0, 1, 1};

inline glm::vec4 ToVec(SDL_Color c) {
  return glm::vec4(c.r, c.g, c.b, c.a) / 255.0f;
}

inline bool Same(SDL_Color a, SDL_Color b) {
  return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// Within `tolerance` (0-255 units) of the expected colour on each of r, g, b.
inline testing::AssertionResult ColorNear(SDL_Color actual, glm::vec4 expected, int tolerance = 3) {
  // Adding 0.5 before the cast rounds to nearest instead of down: 0.98 * 255 = 249.9 becomes 250.
  const int e[3] = {static_cast<int>(expected.r * 255 + 0.5f), static_cast<int>(expected.g * 255 + 0.5f),
                    static_cast<int>(expected.b * 255 + 0.5f)};
  const int a[3] = {actual.r, actual.g, actual.b};
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - e[i]) > tolerance)
      return testing::AssertionFailure() << "got (" << a[0] << ", " << a[1] << ", " << a[2] << "), expected ("
                                         << e[0] << ", " << e[1] << ", " << e[2] << ") within " << tolerance;
  return testing::AssertionSuccess();
}

inline std::shared_ptr<engine::SceneMaterial> Material(glm::vec4 color) {
  auto m = std::make_shared<engine::SceneMaterial>();
  m->color = color;
  return m;
}

class RenderTest : public ::testing::Test {
 protected:
  // Static because it runs while harness_ is being initialised, before the rest of the fixture
  // exists. The engine's screen size is made equal to the renderer's.
  static testing_support::HarnessOptions Options() {
    testing_support::HarnessOptions options;
    options.screenSize = glm::vec2(kSize);
    return options;
  }

  // Overrides must call this first. A failure here skips the test body, but the assertion returns
  // only from this function, so the rest of an overriding SetUp still runs.
  void SetUp() override { ASSERT_NE(offscreen_, nullptr); }

  engine::Camera* AddCamera(glm::vec3 position = {0, 0, 0}, glm::vec3 eulerDegrees = {0, 0, 0}) {
    auto* go = engine::GameObject::Create("Main Camera");
    go->SetTag("MainCamera");
    go->SetLocalPosition(position);
    go->SetLocalEulerAngles(eulerDegrees);
    auto* camera = go->AddComponent<engine::Camera>();
    camera->backgroundColor = kSky;
    return camera;
  }

  engine::MeshRenderer* AddShape(engine::MeshShape shape, glm::vec3 position, glm::vec3 size, glm::vec4 color,
                                 engine::GameObject* parent = nullptr) {
    auto* go = engine::GameObject::Create("Shape", parent);
    go->SetLocalPosition(position);
    auto* r = go->AddComponent<engine::MeshRenderer>();
    r->shape = shape;
    r->size = size;
    // Each shape gets a material of its own, so recolouring one leaves the others unchanged.
    r->materials.push_back(Material(color));
    return r;
  }

  engine::GameObject* AddCanvas(int sortingOrder = 0) {
    auto* go = engine::GameObject::Create("Canvas");
    go->AddComponent<engine::RectTransform>();
    auto* canvas = go->AddComponent<engine::Canvas>();
    canvas->referenceResolution = glm::vec2(kSize);
    canvas->sortingOrder = sortingOrder;
    return go;
  }

  // A widget occupying [min, min + size] of its parent's rectangle.
  static engine::GameObject* AddWidget(engine::GameObject* parent, glm::vec2 min, glm::vec2 size,
                                       const std::string& name = "Widget") {
    auto* go = engine::GameObject::Create(name, parent);
    auto* rect = go->AddComponent<engine::RectTransform>();
    // With both anchors and the pivot on the bottom-left corner, anchoredPosition is the distance
    // from the parent's corner and sizeDelta is the size itself. Min {60, 100} and size {150, 80}
    // cover x 60 to 210 and y 100 to 180.
    rect->anchorMin = rect->anchorMax = rect->pivot = {0, 0};
    rect->anchoredPosition = min;
    rect->sizeDelta = size;
    return go;
  }

  static engine::Image* AddImage(engine::GameObject* parent, glm::vec2 min, glm::vec2 size, glm::vec4 color) {
    auto* image = AddWidget(parent, min, size, "Image")->AddComponent<engine::Image>();
    image->color = color;
    return image;
  }

  // Renders the current state and answers the pixel at an engine screen position (origin bottom left).
  SDL_Color Render(glm::ivec2 at) {
    offscreen_->RenderFrame();
    return offscreen_->PixelAt(at);
  }
  // Reads the last drawn frame without drawing again, which makes scanning many pixels cheap.
  SDL_Color At(glm::ivec2 at) const { return offscreen_->PixelAt(at); }

  platform::DeviceRun device_;  // installed by the cases that draw the device's own views
  // Members are built in declaration order and destroyed in reverse, so the engine is up before
  // the renderer is created and is still there when the renderer goes.
  testing_support::Harness harness_{Options()};
  std::unique_ptr<render::OffscreenRenderer> offscreen_ = render::OffscreenRenderer::Create(kSize);
};

}  // namespace render_test
