#pragma once
// Drawing straight into the pixels of a 32-bit software surface: opaque and translucent spans,
// opaque triangles with colours interpolated across them, and tinted text coverage.
//
// Why not SDL's software renderer: it fills a triangle by testing every pixel of its bounding box and,
// when the corners' colours differ, divides four times and maps the colour per pixel; it blends a
// filled rectangle with a division per channel and copies tinted text through its generic
// per-pixel blitter. A station frame spent almost all its time there. Here a triangle is walked row
// by row between its edges, a span of one colour is one fill, and blending is a two-multiply lerp.
//
// Coverage follows pixel centres everywhere: a row belongs to a shape where its centre line crosses
// it, a pixel where its centre lies inside, so shapes that share an edge neither overlap nor leave a
// gap (edges are always evaluated from their upper end, see Edge). Blending is the usual
// "over": colour × alpha + destination × (1 − alpha), alpha likewise. Main thread only.
#include <SDL2/SDL.h>

#include <cstdint>
#include <glm/glm.hpp>

namespace render {

// The edge from `top` to `bottom` (top.y < bottom.y): X(y) is where it crosses the line at height y.
// Every caller builds its edges with the ends in this order, so two shapes sharing an edge agree on
// every crossing to the bit.
struct Edge {
  Edge(glm::vec2 top, glm::vec2 bottom) : top(top), slope((bottom.x - top.x) / (bottom.y - top.y)) {}
  float X(float y) const { return top.x + (y - top.y) * slope; }

  glm::vec2 top;
  float slope;  // x per unit of y
};

class Raster {
 public:
  // `surface` must have 32 bits per pixel, 8 per channel, and need no locking (a plain RGB surface).
  explicit Raster(SDL_Surface* surface);
  static bool Supports(const SDL_Surface* surface);

  glm::ivec2 Size() const { return {width_, height_}; }
  // Limits every later drawing call to `clip` (pixels, top-left origin); null lifts the limit.
  void SetClip(const SDL_Rect* clip);

  void Clear(SDL_Color color);
  // Pixels x0 ≤ x < x1 of row y, top-left origin, in one colour: written when opaque, blended when
  // translucent.
  void FillSpan(int y, int x0, int x1, SDL_Color color);
  // An opaque triangle (positions in pixels, top-left origin), its corners' colours interpolated
  // across it; their alpha is ignored.
  void FillTriangle(const SDL_Vertex* corners);
  // Text coverage: `pixels` holds `width` × `height` pairs of (grey, alpha), row by row, drawn with its
  // top-left corner at (x, y), multiplied by `tint` and blended.
  void DrawCoverage(const std::uint8_t* pixels, int width, int height, int x, int y, SDL_Color tint);
  // An RGBA picture (8 bits a channel, rows from the top, `stride` bytes apart) stretched over
  // `dest` (pixels, top-left origin), nearest picture pixel to each pixel centre, times `tint`, blended.
  void DrawPicture(const std::uint8_t* rgba, int width, int height, int stride, SDL_FRect dest,
                   SDL_Color tint);

 private:
  std::uint32_t* Row(int y) const {
    return reinterpret_cast<std::uint32_t*>(pixels_ + static_cast<std::ptrdiff_t>(y) * pitch_);
  }
  // The surface's pixel for an opaque colour.
  std::uint32_t Pack(int r, int g, int b) const {
    return static_cast<std::uint32_t>(r) << rShift_ | static_cast<std::uint32_t>(g) << gShift_ |
           static_cast<std::uint32_t>(b) << bShift_ | alphaBits_;
  }
  // Interpolated colours along a row: 16.16 fixed-point channels and their steps per pixel.
  void ShadeRow(std::uint32_t* out, int count, const int* value, const int* step) const;

  std::uint8_t* pixels_;
  int pitch_;
  int width_, height_;
  int rShift_, gShift_, bShift_;
  std::uint32_t alphaBits_;  // the alpha channel at 255, or 0 when the surface has none
  int clipX0_ = 0, clipY0_ = 0, clipX1_ = 0, clipY1_ = 0;
};

}  // namespace render
