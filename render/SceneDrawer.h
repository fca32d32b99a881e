#pragma once
// Draws one whole frame of the engine's current state into an SDL renderer: the active camera's
// view of the scene (Camera::Main(): background, mesh renderers, particles), then every canvas of
// the interface on top. Both hosts use it: the window and the off-screen renderer.
//
// The drawer reads engine data only and never changes it; hosts set Input::SetScreenSize to the
// size they draw at so the interface lays out and hit-tests for that size. Everything it needs per
// frame lives in reused buffers and a text-texture cache, so a warmed-up frame does not allocate.
//
// A host drawing into a surface of its own (the off-screen renderer) hands it over too: the drawer
// then writes the frame straight into its pixels through a Raster, many times faster than SDL's
// software renderer draws the same triangles, blends and text (see Raster.h), and draws nothing
// through the renderer. Main thread only; the renderer and the surface must outlive the drawer.
#include <SDL2/SDL.h>

#include <cstdint>
#include <glm/glm.hpp>
#include <memory>

#include "render/Overlay.h"
#include "render/Raster.h"
#include "render/TextCache.h"
#include "render/UiPass.h"
#include "render/WorldPass.h"

namespace render {

struct FrameStats {
  int triangles = 0;  // scene triangles after culling and clipping
  int particles = 0;
  int widgets = 0;                       // images, texts and other graphics drawn
  std::uint64_t textRasterisations = 0;  // since the drawer was made; flat while text is unchanged
  std::uint64_t pictureUploads = 0;      // RawImage pictures sent to the renderer, since it was made
};

class SceneDrawer {
 public:
  // `target`, when given, is the surface `renderer` draws into; one that Raster does not support is
  // drawn through the renderer as if none were given.
  explicit SceneDrawer(SDL_Renderer* renderer, SDL_Surface* target = nullptr);
  SceneDrawer(const SceneDrawer&) = delete;
  SceneDrawer& operator=(const SceneDrawer&) = delete;

  // Draws the frame at `size` pixels into the renderer's current target; does not present.
  void Draw(glm::ivec2 size);

  FrameStats Stats() const;
  // How the last frame set this text widget (null when it drew nothing).
  const TextTexture* TextOf(const engine::Text& text) const { return text_.Find(text); }
  SDL_Renderer* Renderer() const { return renderer_; }
  // Drawn over everything else while it is shown (the advert inspector); null: none. It must outlive
  // the drawer or be taken back first.
  void SetOverlay(Overlay* overlay) { overlay_ = overlay; }

 private:
  SDL_Renderer* renderer_;
  std::unique_ptr<Raster> raster_;
  TextCache text_;
  WorldPass world_;
  UiPass ui_;
  Overlay* overlay_ = nullptr;
  bool hasCamera_ = false;  // this frame's: particles are seen through it
};

}  // namespace render
