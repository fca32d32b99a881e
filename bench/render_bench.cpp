// Frame cost of the front end on the software renderer at the phone's 1080x1920: a filling-station
// sized scene (a few hundred shapes, particles) under a full interface (bars, buttons, fills, a
// masked list of texts), and the game's own world scene at high upgrade levels. Also counts heap
// allocations per frame once warmed up, which must be zero.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/alloc/AllocationCounter.h"
#include "bench/WorldScene.h"
#include "engine/Application.h"
#include "engine/GameObject.h"
#include "engine/Input.h"
#include "engine/Rendering.h"
#include "engine/Runtime.h"
#include "engine/SceneManager.h"
#include "engine/Time.h"
#include "engine/Ui.h"
#include "game/Scenes.h"
#include "game/state/Manager.h"
#include "render/OffscreenRenderer.h"

namespace {

using engine::GameObject;

// [SECTION] Scene

struct Palette {
  glm::vec4 grass{0.47f, 0.74f, 0.36f, 1}, road{0.30f, 0.32f, 0.37f, 1}, paint{0.96f, 0.96f, 0.92f, 1};
  glm::vec4 slab{0.84f, 0.83f, 0.80f, 1}, canopy{0.93f, 0.27f, 0.25f, 1}, pillar{0.95f, 0.95f, 0.95f, 1};
  glm::vec4 pump{0.99f, 0.78f, 0.18f, 1}, shop{0.98f, 0.90f, 0.74f, 1}, sign{0.18f, 0.46f, 0.86f, 1};
  glm::vec4 trunk{0.52f, 0.36f, 0.24f, 1}, crown{0.26f, 0.62f, 0.32f, 1}, glass{0.55f, 0.75f, 0.90f, 1};
  glm::vec4 tyre{0.13f, 0.13f, 0.15f, 1}, coin{1.0f, 0.82f, 0.2f, 1};
  // BuildStation indexes this array directly with i < 5 for the cars on the forecourt and with i %
  // 5 for those on the road, so a change of length must be carried into both loops.
  glm::vec4 cars[5] = {{0.20f, 0.55f, 0.95f, 1},
                       {0.98f, 0.45f, 0.20f, 1},
                       {0.60f, 0.35f, 0.85f, 1},
                       {0.95f, 0.95f, 0.97f, 1},
                       {0.20f, 0.75f, 0.62f, 1}};
};

// The position is local, so with a parent it is an offset from that parent. Every call makes a
// material of its own, even for equal colours, so the scene has as many materials as shapes. The
// object is returned for callers that still have to turn it, as the coins do.
GameObject* Shape(engine::MeshShape shape, glm::vec3 position, glm::vec3 size, glm::vec4 color,
                  GameObject* parent = nullptr) {
  auto* go = GameObject::Create("Shape", parent);
  go->SetLocalPosition(position);
  auto* r = go->AddComponent<engine::MeshRenderer>();
  r->shape = shape;
  r->size = size;
  auto m = std::make_shared<engine::SceneMaterial>();
  m->color = color;
  r->materials.push_back(m);
  return go;
}

// The six parts, body, glass and four wheels, hang under an empty object that carries the position
// and the yaw. Part offsets can therefore be written for a car facing yaw 0 and turn with it.
void Car(glm::vec3 at, float yaw, glm::vec4 paint, const Palette& p) {
  auto* car = GameObject::Create("Car");
  car->SetLocalPosition(at);
  car->SetLocalEulerAngles({0, yaw, 0});
  Shape(engine::MeshShape::Box, {0, 0.65f, 0}, {1.8f, 0.7f, 3.9f}, paint, car);
  Shape(engine::MeshShape::Box, {0, 1.25f, -0.2f}, {1.55f, 0.55f, 2.0f}, p.glass, car);
  for (float x : {-0.85f, 0.85f})
    for (float z : {-1.25f, 1.25f})
      Shape(engine::MeshShape::Wheel, {x, 0.36f, z}, {0.32f, 0.72f, 0.72f}, p.tyre, car);
}

// Needs a started engine. The calls below make 278 shapes: 27 for the ground and its markings, 6
// for the canopy, 12 for the pumps, 3 for the shop, 78 for 13 cars, 140 for 70 trees and 12 coins.
int BuildStation() {
  const Palette p;
  auto* camera = GameObject::Create("Main Camera");
  camera->SetTag("MainCamera");
  camera->SetLocalPosition({2, 15, -15});
  camera->SetLocalEulerAngles({42, 0, 0});
  auto* cam = camera->AddComponent<engine::Camera>();
  cam->fieldOfView = 55;
  cam->backgroundColor = {0.55f, 0.80f, 0.96f, 1};
  GameObject::Create("Sun")->AddComponent<engine::Light>();

  Shape(engine::MeshShape::Box, {0, -0.1f, 20}, {90, 0.2f, 90}, p.grass);
  Shape(engine::MeshShape::Box, {-7, 0.02f, 20}, {7, 0.05f, 90}, p.road);
  // The flat pieces sit at slightly different heights, with the road centred at 0.02 and these
  // stripes at 0.06, so that their top faces do not coincide. The 24 stripes run from z -10 to
  // 70.5.
  for (int i = 0; i < 24; ++i)
    Shape(engine::MeshShape::Box, {-7, 0.06f, -10.0f + i * 3.5f}, {0.25f, 0.02f, 1.6f}, p.paint);
  Shape(engine::MeshShape::Box, {3, 0.05f, 6}, {13, 0.1f, 12}, p.slab);

  Shape(engine::MeshShape::Box, {3, 5.2f, 5}, {12, 0.7f, 8}, p.canopy);
  Shape(engine::MeshShape::Box, {3, 4.75f, 5}, {12.2f, 0.25f, 8.2f}, p.pillar);
  for (float x : {-2.0f, 8.0f})
    for (float z : {2.0f, 8.0f})
      Shape(engine::MeshShape::Cylinder, {x, 2.4f, z}, {0.45f, 4.8f, 0.45f}, p.pillar);
  for (int i = 0; i < 3; ++i) {
    // The three islands stand at x -0.5, 3 and 6.5. The first loop over the cars repeats this
    // formula, so a new spacing has to be changed in both places.
    const float x = -0.5f + i * 3.5f;
    Shape(engine::MeshShape::Box, {x, 0.2f, 5}, {1.2f, 0.3f, 3.2f}, p.pillar);
    Shape(engine::MeshShape::Box, {x, 1.1f, 5}, {0.8f, 1.6f, 0.55f}, p.pump);
    Shape(engine::MeshShape::Box, {x, 1.5f, 4.7f}, {0.5f, 0.35f, 0.05f}, p.glass);
    Shape(engine::MeshShape::Cylinder, {x + 0.45f, 1.0f, 5}, {0.12f, 1.0f, 0.12f}, p.tyre);
  }
  Shape(engine::MeshShape::Box, {4, 2.0f, 15}, {10, 4, 5}, p.shop);
  Shape(engine::MeshShape::Box, {4, 4.4f, 12.4f}, {6, 0.9f, 0.2f}, p.sign);
  Shape(engine::MeshShape::Box, {4, 1.3f, 12.45f}, {3, 2.4f, 0.1f}, p.glass);

  // Cars 0 to 2 take x -0.5, 3 and 6.5 at z 5. For the last two the shift of 10.5, three columns
  // of 3.5, brings x back to -0.5 and 3, while z becomes 15 and 16.
  for (int i = 0; i < 5; ++i)
    Car({-0.5f + i * 3.5f - (i > 2 ? 10.5f : 0), 0, i > 2 ? 12.0f + i : 5.0f}, 0, p.cars[i], p);
  // Even cars form a lane at x -8.5 with yaw 0 and odd ones a lane at x -5.3 turned by 180
  // degrees. Both lie within the road, which is centred at x -7 and 7 wide.
  for (int i = 0; i < 8; ++i)
    Car({-8.5f + (i % 2) * 3.2f, 0, -6.0f + i * 5.0f}, (i % 2) ? 180.0f : 0.0f, p.cars[i % 5], p);

  for (int i = 0; i < 70; ++i) {
    const float side = i % 2 ? 1.0f : -1.0f;
    // The integer division i / 2 is deliberate arithmetic: trees 2k and 2k + 1 share one z, on
    // opposite sides of the station. Trees 6 and 7 both get -8 + 3 * 1.9 = -2.3, at x -16.6 and
    // 19.2.
    const glm::vec3 at{side > 0 ? 14.0f + (i % 5) * 2.6f : -14.0f - (i % 5) * 2.6f, 0,
                       -8.0f + (i / 2) * 1.9f};
    Shape(engine::MeshShape::Cylinder, at + glm::vec3(0, 0.8f, 0), {0.35f, 1.6f, 0.35f}, p.trunk);
    Shape(engine::MeshShape::Sphere, at + glm::vec3(0, 2.3f, 0), {1.9f, 1.9f, 1.9f}, p.crown);
  }
  for (int i = 0; i < 12; ++i) {
    auto* coin = Shape(engine::MeshShape::Cylinder, {-1.0f + i * 0.8f, 2.6f + (i % 3) * 0.3f, 3.0f},
                       {0.6f, 0.1f, 0.6f}, p.coin);
    coin->SetLocalEulerAngles({80, i * 15.0f, 0});
  }
  auto* sparkle = GameObject::Create("Sparkle");
  sparkle->SetLocalPosition({3, 2.5f, 4});
  auto* particles = sparkle->AddComponent<engine::ParticleSystem>();
  particles->loop = true;
  // At 60 particles a second the cap of 120 cannot be reached in under two seconds, which is also
  // the length of the 120-frame warm-up in BM_FullFrame1080x1920. A higher cap would need a longer
  // warm-up to show its full load.
  particles->rateOverTime = 60;
  particles->maxParticles = 120;
  particles->startSize = 0.25f;
  particles->startSpeed = 4;
  particles->spreadDegrees = 50;
  particles->palette = {p.coin, {1, 1, 1, 1}, {1, 0.6f, 0.2f, 1}};
  particles->Play();

  int shapes = 0;
  // The total comes from the runtime's components, not from the calls above, so mesh renderers
  // created earlier by anyone else would be counted too.
  for (engine::Component* c : engine::Runtime::Get().AllComponents())
    if (dynamic_cast<engine::MeshRenderer*>(c)) ++shapes;
  return shapes;
}

// [SECTION] Interface

GameObject* Widget(const char* name, GameObject* parent, glm::vec2 anchorMin, glm::vec2 anchorMax,
                   glm::vec2 position, glm::vec2 size) {
  auto* go = GameObject::Create(name, parent);
  auto* rect = go->AddComponent<engine::RectTransform>();
  // On an axis where the two anchors differ, callers give the size as a difference from the span
  // between them: the top bar's -40 makes it 40 narrower than the canvas. Where the anchors
  // coincide, the size is the extent itself.
  rect->anchorMin = anchorMin;
  rect->anchorMax = anchorMax;
  rect->anchoredPosition = position;
  rect->sizeDelta = size;
  return go;
}

engine::Image* AddImage(GameObject* go, glm::vec4 color, std::string sprite = "") {
  auto* image = go->AddComponent<engine::Image>();
  image->color = color;
  image->sprite = std::move(sprite);
  return image;
}

engine::Text* AddText(GameObject* go, std::string text, float size, glm::vec4 color,
                      std::string font = "Bold",
                      engine::TextAnchor anchor = engine::TextAnchor::MiddleCenter) {
  auto* t = go->AddComponent<engine::Text>();
  t->SetText(std::move(text));
  t->fontSize = size;
  t->color = color;
  t->font = std::move(font);
  t->alignment = anchor;
  return t;
}

// The position is measured from the bottom centre of the parent. The label serves as both object
// name and visible text. A disabled button needs three changes that belong together: the material
// of its image, the material of its text, and the interactable flag.
GameObject* Button(GameObject* parent, glm::vec2 position, glm::vec2 size, glm::vec4 color, const char* label,
                   bool disabled = false) {
  auto* go = Widget(label, parent, {0.5f, 0}, {0.5f, 0}, position, size);
  auto* image = AddImage(go, color);
  if (disabled) image->material.name = "disabled";
  go->AddComponent<engine::Button>()->interactable = !disabled;
  auto* text = AddText(Widget("Label", go, {0, 0}, {1, 1}, {0, 6}, {0, 0}), label, 52, {1, 1, 1, 1});
  if (disabled) text->material.name = "disabled";
  return go;
}

// Needs a started engine. The calls below make 68 images and texts: 6 in the top bar, 3 for the
// panel's frame, 48 in the list, 6 in the buttons, 3 in the cooldown and 2 in the toast.
int BuildInterface() {
  const glm::vec4 white{1, 1, 1, 1}, ink{0.16f, 0.18f, 0.26f, 1};
  auto* root = GameObject::Create("Canvas");
  root->AddComponent<engine::RectTransform>();
  root->AddComponent<engine::Canvas>();

  auto* bar = Widget("Top Bar", root, {0, 1}, {1, 1}, {0, -100}, {-40, 150});
  AddImage(bar, {0.10f, 0.14f, 0.26f, 0.82f}, "rounded");
  AddImage(Widget("Coin", bar, {0, 0.5f}, {0, 0.5f}, {80, 0}, {96, 96}), {1.0f, 0.80f, 0.15f, 1}, "circle");
  AddText(Widget("Coins", bar, {0, 0}, {0.5f, 1}, {150, 0}, {-150, 0}), "12,480", 64, white, "Bold",
          engine::TextAnchor::MiddleLeft);
  AddText(Widget("Level", bar, {0.5f, 0.5f}, {1, 1}, {-30, 0}, {-60, 0}), "Level 7", 44, white, "Bold",
          engine::TextAnchor::MiddleRight);
  auto* track = Widget("Progress", bar, {0.5f, 0}, {1, 0.5f}, {-30, 10}, {-60, -30});
  AddImage(track, {0.05f, 0.07f, 0.14f, 0.9f}, "rounded");
  auto* fill =
      AddImage(Widget("Fill", track, {0, 0}, {1, 1}, {0, 0}, {-8, -8}), {0.35f, 0.85f, 0.35f, 1}, "rounded");
  fill->type = engine::ImageType::Filled;
  fill->fillAmount = 0.65f;

  auto* panel = Widget("Upgrades", root, {0.5f, 0}, {0.5f, 0}, {0, 780}, {980, 560});
  AddImage(panel, {0.98f, 0.97f, 0.93f, 0.96f}, "rounded");
  AddText(Widget("Title", panel, {0, 1}, {1, 1}, {0, -50}, {0, 80}), "Upgrades", 56, ink);
  auto* viewport = Widget("Viewport", panel, {0, 0}, {1, 1}, {0, -40}, {-40, -120});
  AddImage(viewport, {0.90f, 0.89f, 0.85f, 1});
  viewport->AddComponent<engine::Mask>();
  // Twelve rows of 110 make the content 1320 tall, while the viewport is 560 - 120 = 440, room for
  // four rows. The rest lies outside it, which gives the mask something to cut. The pivot at the
  // top edge makes the content hang down from the viewport's top.
  auto* content = Widget("Content", viewport, {0, 1}, {1, 1}, {0, 0}, {0, 12 * 110});
  content->GetComponent<engine::RectTransform>()->pivot = {0.5f, 1};
  for (int i = 0; i < 12; ++i) {
    // Rows are 100 tall at a pitch of 110, leaving gaps of 10. The first is centred at -60 and the
    // last at -1270, so the last one ends at -1320, exactly the content's height.
    auto* row = Widget("Row", content, {0, 1}, {1, 1}, {0, -60 - i * 110.0f}, {-20, 100});
    AddImage(row, i % 2 ? glm::vec4(1, 1, 1, 1) : glm::vec4(0.96f, 0.95f, 0.92f, 1), "rounded");
    // The colour varies with the row and stays between 0 and 1 for twelve rows: at i = 11 red is
    // 0.86 and blue 0.35. Blue would fall below 0 after i = 18.
    AddImage(Widget("Icon", row, {0, 0.5f}, {0, 0.5f}, {60, 0}, {70, 70}),
             {0.2f + 0.06f * i, 0.5f, 0.9f - 0.05f * i, 1}, "circle");
    // The strings run from "Pump 1   Lv 3" with "$120" to "Pump 12   Lv 14" with "$1440", so the
    // list holds 24 different texts rather than one drawn repeatedly.
    std::string name = "Pump ", price = "$";
    name += std::to_string(i + 1);
    name += "   Lv ";
    name += std::to_string(3 + i);
    price += std::to_string(120 * (i + 1));
    AddText(Widget("Name", row, {0, 0}, {0.6f, 1}, {120, 0}, {-120, 0}), name, 40, ink, "",
            engine::TextAnchor::MiddleLeft);
    AddText(Widget("Price", row, {0.6f, 0}, {1, 1}, {-30, 0}, {-60, 0}), price, 40, {0.15f, 0.55f, 0.2f, 1},
            "Bold", engine::TextAnchor::MiddleRight);
  }

  Button(root, {-260, 300}, {440, 170}, {0.30f, 0.78f, 0.35f, 1}, "UPGRADE");
  Button(root, {260, 300}, {440, 170}, {1.0f, 0.58f, 0.18f, 1}, "SHOP");
  Button(root, {-260, 110}, {440, 150}, {0.25f, 0.55f, 0.95f, 1}, "BOOST", true);
  // The cooldown takes the free place to the right of the disabled button, at the same height of
  // 110. Its sweep is a radial fill, the counterpart to the progress bar's fill, which leaves the
  // fill method at its default.
  auto* timer = Widget("Cooldown", root, {0.5f, 0}, {0.5f, 0}, {260, 110}, {150, 150});
  AddImage(timer, {0.10f, 0.14f, 0.26f, 0.6f}, "circle");
  auto* sweep =
      AddImage(Widget("Sweep", timer, {0, 0}, {1, 1}, {0, 0}, {-16, -16}), {1.0f, 0.80f, 0.15f, 1}, "circle");
  sweep->type = engine::ImageType::Filled;
  sweep->fillMethod = engine::FillMethod::Radial360;
  sweep->fillAmount = 0.4f;
  AddText(Widget("Seconds", timer, {0, 0}, {1, 1}, {0, 0}, {0, 0}), "12s", 44, white);

  auto* toast = Widget("Toast", root, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 380}, {760, 120});
  // One alpha on the group is meant for the background and the message together, whose own colours
  // stay opaque.
  toast->AddComponent<engine::CanvasGroup>()->alpha = 0.85f;
  AddImage(toast, {0.10f, 0.14f, 0.26f, 1}, "rounded");
  AddText(Widget("Message", toast, {0, 0}, {1, 1}, {0, 0}, {-40, 0}), "A new car arrives at pump 11!", 42,
          white, "");

  int widgets = 0;
  for (engine::Component* c : engine::Runtime::Get().AllComponents())
    if (dynamic_cast<engine::Graphic*>(c)) ++widgets;
  return widgets;
}

// [SECTION] Benchmarks

// With RENDER_BENCH_PNG_DIR set, the first frame after warm-up of each benchmark is written there as
// <name>.png, so a change to the drawer can be looked at, or compared pixel by pixel with the frame
// the previous drawer made of the same scene.
void MaybeWritePng(const render::OffscreenRenderer& offscreen, const char* name) {
  const char* dir = std::getenv("RENDER_BENCH_PNG_DIR");
  // The null test must come first, since getenv returns null for an unset variable. An empty value
  // also means that nothing is written.
  if (!dir || !*dir) return;
  offscreen.WritePng(std::filesystem::path(dir) / (std::string(name) + ".png"));
}

// The engine is started before anything is built, and the renderer is made last. Engine frames run
// only in the warm-up; the timed loop draws the same unchanged scene over and over, so the result
// is pure drawing cost.
void BM_FullFrame1080x1920(benchmark::State& state) {
  engine::ManualClock clock;
  engine::Engine::Init({&clock, 1});
  engine::Input::SetScreenSize({1080, 1920});
  const int shapes = BuildStation();
  const int widgets = BuildInterface();
  auto offscreen = render::OffscreenRenderer::Create({1080, 1920});
  if (!offscreen) {
    state.SkipWithError("no software renderer");
    // This benchmark started the engine itself, so the early exit has to shut it down as well, or
    // it would still be running when the next benchmark starts its own.
    engine::Engine::Shutdown();
    return;
  }
  // Warm up: particles reach their steady count, buffers their size, every text its texture.
  for (int i = 0; i < 120; ++i) {
    clock.Advance(1.0 / 60);
    engine::Engine::Frame();
    offscreen->RenderFrame();
  }
  MaybeWritePng(*offscreen, "full_frame");
  // Read after the picture may have been written, because building the path and the file name
  // allocates and would otherwise be charged to the drawing.
  const std::uint64_t before = app::AllocationCount();
  for (auto _ : state)
    offscreen->RenderFrame();
  // The difference is taken before the counters below are filled, as adding them to the state
  // allocates too.
  const std::uint64_t allocations = app::AllocationCount() - before;

  const render::FrameStats stats = offscreen->Drawer().Stats();
  state.counters["shapes"] = shapes;
  state.counters["widgets"] = widgets;
  state.counters["triangles"] = stats.triangles;
  state.counters["particles"] = stats.particles;
  // kAvgIterations divides the total by the number of iterations, so 5 allocations over 1000
  // frames show as 0.005. The check below uses the undivided total and so catches even a single
  // one.
  state.counters["allocs_per_frame"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
  if (allocations != 0) state.SkipWithError("a warmed-up frame allocated");
  // Left to its scope, the renderer would be destroyed after the engine had shut down.
  offscreen.reset();
  engine::Engine::Shutdown();
}
BENCHMARK(BM_FullFrame1080x1920)->Unit(benchmark::kMillisecond);

// The real thing: world 1 with every upgrade at 25, so all three pump islands are open and the road
// is busy. Each iteration steps the game one frame and draws it; only the drawing is timed and only
// its allocations must be zero (the simulation's own are world_bench's business, reported here as
// step_allocs_per_frame).
void BM_WorldSceneRender1080x1920(benchmark::State& state) {
  bench::WorldScene scene("roadside-render-bench", 25);
  engine::Input::SetScreenSize({1080, 1920});
  auto offscreen = render::OffscreenRenderer::Create({1080, 1920});
  if (!offscreen) {
    // No shutdown is needed on this exit: leaving the function destroys the scene, which does it.
    state.SkipWithError("no software renderer");
    return;
  }
  // Warm up: vehicles reach every lane, pools fill, texts show their first values; the last second
  // is drawn so the drawer's buffers and text textures reach their size.
  for (int i = 0; i < 60 * 60; ++i) {
    scene.Step();
    // Of the 3600 steps only the last 60 are drawn, which spares 3540 software-rendered frames.
    if (i >= 59 * 60) offscreen->RenderFrame();
  }
  MaybeWritePng(*offscreen, "world_scene");
  std::uint64_t renderAllocations = 0, stepAllocations = 0;
  // This statistic is a running total, so its value after warm-up is subtracted later to leave
  // only the texts rasterised during the measured frames.
  const std::uint64_t rasterisedBefore = offscreen->Drawer().Stats().textRasterisations;
  int mostTriangles = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Both pairs of readings lie inside the timer calls, so whatever PauseTiming and ResumeTiming
    // might allocate falls between them and is charged to neither the step nor the drawing.
    const std::uint64_t beforeStep = app::AllocationCount();
    scene.Step();
    stepAllocations += app::AllocationCount() - beforeStep;
    state.ResumeTiming();
    const std::uint64_t before = app::AllocationCount();
    offscreen->RenderFrame();
    renderAllocations += app::AllocationCount() - before;
    // Traffic changes the triangle count from frame to frame, and the statistics read after the
    // loop describe the last frame, so the peak is gathered here.
    mostTriangles = std::max(mostTriangles, offscreen->Drawer().Stats().triangles);
  }

  const render::FrameStats stats = offscreen->Drawer().Stats();
  int shapes = 0, widgets = 0;
  for (engine::Component* c : engine::Runtime::Get().AllComponents()) {
    // Unlike the counts in the builders, these leave out inactive and disabled components, since
    // pooled objects that are not in use add nothing to the picture.
    if (const auto* r = dynamic_cast<engine::MeshRenderer*>(c); r && r->IsActiveAndEnabled()) ++shapes;
    if (const auto* g = dynamic_cast<engine::Graphic*>(c); g && g->IsActiveAndEnabled()) ++widgets;
  }
  state.counters["shapes"] = shapes;
  state.counters["widgets"] = widgets;
  state.counters["triangles"] = stats.triangles;
  state.counters["most_triangles"] = mostTriangles;
  state.counters["particles"] = stats.particles;
  state.counters["texts_rasterised"] = static_cast<double>(stats.textRasterisations - rasterisedBefore);
  state.counters["allocs_per_frame"] =
      benchmark::Counter(static_cast<double>(renderAllocations), benchmark::Counter::kAvgIterations);
  state.counters["step_allocs_per_frame"] =
      benchmark::Counter(static_cast<double>(stepAllocations), benchmark::Counter::kAvgIterations);
  // The message gives the raw total and the frame count, so a few stray allocations can be told
  // apart from a steady one in every frame.
  if (renderAllocations != 0) {
    const std::string message =
        "a warmed-up frame allocated while drawing: " + std::to_string(renderAllocations) + " in " +
        std::to_string(state.iterations()) + " frames";
    state.SkipWithError(message.c_str());
  }
  offscreen.reset();  // before the scene shuts the engine down
}
BENCHMARK(BM_WorldSceneRender1080x1920)->Unit(benchmark::kMillisecond);

}  // namespace
