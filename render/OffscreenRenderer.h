#pragma once
// Draws frames into memory with SDL's software renderer: no display, no GPU. Tests read its pixels,
// the bench times it, and the game's screenshots (any size, square ones included) come from it.
//
// While it draws, the interface is laid out for the renderer's own size (Input::SetScreenSize);
// the previous screen size is put back afterwards, so a screenshot does not move the widgets of a
// window that is open at the same time. Main thread only.
#include <SDL2/SDL.h>

#include <filesystem>
#include <glm/glm.hpp>
#include <memory>

#include "render/SceneDrawer.h"

namespace render {

class OffscreenRenderer {
 public:
  // Null (with an error line) when SDL cannot make the surface or the renderer.
  static std::unique_ptr<OffscreenRenderer> Create(glm::ivec2 size);
  ~OffscreenRenderer();
  OffscreenRenderer(const OffscreenRenderer&) = delete;
  OffscreenRenderer& operator=(const OffscreenRenderer&) = delete;

  // Draws the engine's current state into the surface.
  void RenderFrame();
  // Writes the last frame as PNG; false (with an error line) when the file cannot be written.
  bool WritePng(const std::filesystem::path& file) const;

  glm::ivec2 Size() const { return size_; }
  // The pixel at an engine screen position: pixels, origin bottom left, y up (as Input uses).
  SDL_Color PixelAt(glm::ivec2 screen) const;
  // The frame itself: RGBA32, top row first.
  const SDL_Surface& Surface() const { return *surface_; }
  SceneDrawer& Drawer() { return *drawer_; }

 private:
  OffscreenRenderer(glm::ivec2 size, SDL_Surface* surface, SDL_Renderer* renderer);

  glm::ivec2 size_;
  SDL_Surface* surface_;
  SDL_Renderer* renderer_;
  std::unique_ptr<SceneDrawer> drawer_;
};

}  // namespace render
