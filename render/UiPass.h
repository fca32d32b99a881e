#pragma once
// The interface part of a frame: every active canvas, lowest sorting order first, its widget tree
// drawn depth first in sibling order (the order the event system hit-tests backwards).
//
// Looks, from engine data alone:
//   Image     its colour times the canvas-group alpha; "disabled" material greys it. Sprite names
//             pick an outline: containing "circle" or "ellipse" → ellipse, containing "round" →
//             rounded rectangle; an image on a Button is a rounded, raised button face. Filled
//             images fill from the left (horizontal), the bottom (vertical) or clockwise from the
//             top (radial) by their fill amount; other types ignore it, as the engine does.
//   RawImage  its texture's picture stretched over the rectangle, times colour and group alpha; the
//             picture is uploaded again only when the texture's version changes.
//   Text      real fonts (see TextCache), aligned in its rectangle; light text gets a soft shadow,
//             or, with an engine::Outline beside it, an outline.
//   Graphic   any other drawing graphic is a plain rectangle in its colour.
//   Mask      clips its children to its rectangle (a clip rectangle; masks nest by intersection).
// Main thread only.
#include <SDL2/SDL.h>

#include <cstdint>
#include <functional>
#include <glm/glm.hpp>
#include <memory>
#include <vector>

#include "engine/Rendering.h"
#include "engine/Ui.h"
#include "render/Raster.h"
#include "render/Spans.h"
#include "render/TextCache.h"

namespace render {

class UiPass {
 public:
  explicit UiPass(TextCache& text) : text_(text) {}
  ~UiPass();
  UiPass(const UiPass&) = delete;
  UiPass& operator=(const UiPass&) = delete;
  // Draws into `raster` rather than through the SDL renderer (null: through it again); the text
  // cache must then keep coverage.
  void SetRaster(Raster* raster) {
    raster_ = raster;
    spans_.SetRaster(raster);
  }
  // Draws every canvas; `underDevice` runs between the game's canvases and the device's own ones
  // (engine::Canvas::kDeviceOrder and up), with no clip set.
  void Draw(SDL_Renderer* renderer, glm::ivec2 size, const std::function<void()>& underDevice = {});
  // Draws a particle system shown over the interface that lies among the widgets, at its place in the
  // drawn order (empty: such systems are not drawn here).
  void SetParticleDrawer(std::function<void(const engine::ParticleSystem&)> drawer) {
    particles_ = std::move(drawer);
  }

  int WidgetsDrawn() const { return widgetsDrawn_; }
  // Picture uploads to the renderer so far (the window); flat while no texture changes.
  std::uint64_t PictureUploads() const { return pictureUploads_; }

 private:
  // Pixels, top-left origin as SDL draws.
  struct PixelRect {
    float x = 0, y = 0, w = 0, h = 0;
  };
  struct Clip {
    bool active = false;
    SDL_Rect rect{0, 0, 0, 0};
  };
  enum class Outline { Rect, Rounded, Ellipse };

  void DrawNode(const engine::GameObject& node, const Clip& clip);
  void ApplyClip(const Clip& clip);
  PixelRect ToPixels(const engine::Rect& canvasRect) const;
  void DrawImage(const engine::Image& image, PixelRect rect, glm::vec4 color);
  void DrawText(const engine::Text& text, PixelRect rect, glm::vec4 color, const engine::Outline* outline);
  void DrawRawImage(const engine::RawImage& image, PixelRect rect, glm::vec4 color);
  // Renderer textures of the pictures drawn, dropped once their RenderTexture is gone.
  void ReleaseUnusedPictures(bool all);

  // Builds `outline_` for a shape in a rectangle.
  void OutlineShape(Outline shape, PixelRect rect);
  void OutlinePie(Outline shape, PixelRect rect, float amount);
  // Fills `outline_`, shading from `top` to `bottom` down `gradient`.
  void FillOutline(PixelRect gradient, glm::vec4 top, glm::vec4 bottom);

  TextCache& text_;
  std::function<void(const engine::ParticleSystem&)> particles_;
  SDL_Renderer* renderer_ = nullptr;
  Raster* raster_ = nullptr;
  glm::vec2 screen_{0.0f};
  float scale_ = 1.0f;
  int widgetsDrawn_ = 0;

  struct CanvasEntry {
    int order;
    int sequence;
    const engine::Canvas* canvas;
  };
  std::vector<CanvasEntry> canvases_;
  std::vector<glm::vec2> outline_;
  struct Picture {
    std::weak_ptr<const engine::RenderTexture> source;
    SDL_Texture* texture = nullptr;
    std::uint64_t version = 0;
    int width = 0, height = 0;
  };
  std::vector<Picture> pictures_;
  std::uint64_t pictureUploads_ = 0;
  SpanFiller spans_;
};

}  // namespace render
