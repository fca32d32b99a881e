#include "render/SceneDrawer.h"

#include "engine/MainThread.h"
#include "engine/Rendering.h"
#include "render/Sdl.h"

namespace render {
namespace {

// What shows when no camera is active (loading and menu-only screens): a deep blue that the
// interface's colours read well against.
constexpr SDL_Color kNoCameraColor{28, 40, 66, 255};

}  // namespace

SceneDrawer::SceneDrawer(SDL_Renderer* renderer, SDL_Surface* target)
    : renderer_(renderer),
      raster_(target && Raster::Supports(target) ? std::make_unique<Raster>(target) : nullptr),
      text_(renderer, raster_ != nullptr),
      ui_(text_) {
  world_.SetRaster(raster_.get());
  ui_.SetRaster(raster_.get());
  ui_.SetParticleDrawer([this](const engine::ParticleSystem& system) {
    if (hasCamera_) world_.DrawSystem(renderer_, system);
  });
}

void SceneDrawer::Draw(glm::ivec2 size) {
  ENGINE_ASSERT_MAIN_THREAD();
  if (raster_) {
    raster_->SetClip(nullptr);
    size = glm::min(size, raster_->Size());
  } else {
    sdl::SDL_RenderSetClipRect(renderer_, nullptr);
  }
  const engine::Camera* camera = engine::Camera::Main();
  if (camera) {
    world_.Draw(renderer_, size, *camera);
  } else {
    world_.Skip();
    if (raster_) {
      raster_->Clear(kNoCameraColor);
    } else {
      sdl::SDL_SetRenderDrawColor(renderer_, kNoCameraColor.r, kNoCameraColor.g, kNoCameraColor.b,
                                  kNoCameraColor.a);
      sdl::SDL_RenderClear(renderer_);
    }
  }
  // Particles over the interface (the level-up's confetti) go where their object lies among the
  // widgets, so a panel opened over their popup covers them; ones outside every canvas go over the
  // game's canvases and under the device's: a system dialog or an advert covers them all.
  hasCamera_ = camera != nullptr;
  ui_.Draw(renderer_, size, [this, camera] {
    if (camera) world_.DrawOverInterface(renderer_);
  });
  if (overlay_) overlay_->Draw(renderer_, raster_.get(), text_, size);
  text_.EndFrame();
}

FrameStats SceneDrawer::Stats() const {
  return FrameStats{world_.TrianglesDrawn(), world_.ParticlesDrawn(), ui_.WidgetsDrawn(),
                    text_.Rasterisations(), ui_.PictureUploads()};
}

}  // namespace render
