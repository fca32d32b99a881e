#pragma once
// Fills polygons as horizontal pixel spans: written straight into the pixels when drawing through a
// Raster, else drawn with SDL_RenderFillRectsF.
//
// Why not SDL_RenderGeometry for everything: SDL's software renderer blends a triangle by making a
// temporary surface for it, which costs three heap allocations per translucent triangle. Filled
// rectangles blend straight into the target, so translucent shapes (panels, fades, particles, glass)
// go through here and a warmed-up frame stays free of allocations. Rows of the same span and colour
// merge into one rectangle, so a plain panel is a handful of rectangles. Main thread only.
#include <SDL2/SDL.h>

#include <algorithm>
#include <glm/glm.hpp>
#include <vector>

#include "render/Raster.h"
#include "render/Sdl.h"

namespace render {

class SpanFiller {
 public:
  // Spans go into `raster` from now on (null: through the SDL renderer again).
  void SetRaster(Raster* raster) { raster_ = raster; }
  // Spans outside 0 ≤ x < size.x, 0 ≤ y < size.y are dropped before drawing, so a shape reaching far
  // off the screen costs only its visible rows.
  void SetBounds(glm::ivec2 size) { bounds_ = size; }

  // Fills a simple polygon (even-odd rule, convex or not) in pixels, top-left origin, in one colour.
  void Fill(SDL_Renderer* renderer, const glm::vec2* points, int count, SDL_Color color);
  // The same, shading each row by `colorAt(row centre y)`.
  template <class ColorAt>
  void FillShaded(SDL_Renderer* renderer, const glm::vec2* points, int count, ColorAt&& colorAt) {
    Rasterise(points, count);
    Flush(renderer, [&](float y) { return colorAt(y); });
  }

 private:
  void Rasterise(const glm::vec2* points, int count);
  template <class ColorAt>
  void Flush(SDL_Renderer* renderer, ColorAt&& colorAt);

  Raster* raster_ = nullptr;
  glm::ivec2 bounds_{1 << 30, 1 << 30};
  std::vector<SDL_FRect> rows_;  // one entry per span, in row order
  std::vector<float> crossings_;
  std::vector<SDL_FRect> batch_;
};

template <class ColorAt>
void SpanFiller::Flush(SDL_Renderer* renderer, ColorAt&& colorAt) {
  if (raster_) {
    for (const SDL_FRect& span : rows_) {
      const int x = static_cast<int>(span.x);
      raster_->FillSpan(static_cast<int>(span.y), x, x + static_cast<int>(span.w), colorAt(span.y + 0.5f));
    }
    return;
  }
  // Consecutive rows of one colour become one call; equal spans in consecutive rows one rectangle.
  batch_.clear();
  SDL_Color current{0, 0, 0, 0};
  bool open = false;
  const auto send = [&] {
    if (batch_.empty()) return;
    sdl::SDL_SetRenderDrawBlendMode(renderer, current.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    sdl::SDL_SetRenderDrawColor(renderer, current.r, current.g, current.b, current.a);
    // SDL copies the rectangles of one call to the stack when they fit in 128 bytes and to the heap
    // otherwise; small calls keep the frame off the heap.
    constexpr std::size_t kRectsPerCall = 7;
    for (std::size_t i = 0; i < batch_.size(); i += kRectsPerCall)
      sdl::SDL_RenderFillRectsF(renderer, batch_.data() + i,
                                static_cast<int>(std::min(kRectsPerCall, batch_.size() - i)));
    batch_.clear();
  };
  for (const SDL_FRect& span : rows_) {
    const SDL_Color c = colorAt(span.y + 0.5f);
    if (c.a == 0) continue;
    const bool same = open && c.r == current.r && c.g == current.g && c.b == current.b && c.a == current.a;
    if (!same) {
      send();
      current = c;
      open = true;
    }
    bool merged = false;
    for (auto it = batch_.rbegin(); it != batch_.rend() && it->y + it->h >= span.y; ++it) {
      if (it->x == span.x && it->w == span.w && it->y + it->h == span.y) {
        it->h += 1;
        merged = true;
        break;
      }
    }
    if (!merged) batch_.push_back(span);
  }
  send();
}

}  // namespace render
