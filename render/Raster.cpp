#include "render/Raster.h"

#include <algorithm>
#include <cmath>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace render {
namespace {

// x / 255, rounded, for 0 ≤ x ≤ 255 × 255.
int Div255(int x) {
  x += 128;
  return (x + (x >> 8)) >> 8;
}

// First pixel (or row) whose centre is at or past `edge`, held to lo..hi (0 ≤ lo ≤ hi). Clamping
// first keeps the value non-negative, where truncation plus one for a fraction is the ceiling:
// cheaper than std::ceil without SSE4.1, and this runs twice for every row of every triangle.
int CentreCeil(float edge, int lo, int hi) {
  const float e = std::clamp(edge - 0.5f, static_cast<float>(lo), static_cast<float>(hi));
  const int t = static_cast<int>(e);
  return t + (static_cast<float>(t) < e ? 1 : 0);
}

// Colour channels in 16.16 fixed point.
constexpr float kFixedOne = 65536.0f;
constexpr float kMaxChannel = 255.0f * kFixedOne + (kFixedOne - 1);

// Pixel loops four at a time with SSE2, which every x86-64 has; GCC leaves these scalar on its
// own (a frame fills some eight million pixels), other targets take the plain loops.
void FillPixels(std::uint32_t* out, int count, std::uint32_t pixel) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i four = _mm_set1_epi32(static_cast<int>(pixel));
  for (; i + 8 <= count; i += 8) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), four);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), four);
  }
  for (; i + 4 <= count; i += 4)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), four);
#endif
  for (; i < count; ++i)
    out[i] = pixel;
}

// out = (out × (256 − w) + pixel × w + 128) / 256 for each byte, w = alpha out of 256.
void BlendPixels(std::uint32_t* out, int count, std::uint32_t pixel, int alpha) {
  const int w = alpha + (alpha >> 7);
  const int keep = 256 - w;
  int i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i keep16 = _mm_set1_epi16(static_cast<short>(keep));
  // The colour's share, plus rounding, in 16-bit lanes: at most 255 × 256 + 128, which fits.
  const __m128i src = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(pixel)), zero);
  const __m128i add =
      _mm_add_epi16(_mm_mullo_epi16(src, _mm_set1_epi16(static_cast<short>(w))), _mm_set1_epi16(128));
  for (; i + 4 <= count; i += 4) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + i));
    const __m128i lo =
        _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), keep16), add), 8);
    const __m128i hi =
        _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), keep16), add), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
  }
#endif
  // The same sums, two channels at a time in 16-bit lanes of a 32-bit word.
  const std::uint32_t uw = static_cast<std::uint32_t>(w), ukeep = static_cast<std::uint32_t>(keep);
  const std::uint32_t rb = (pixel & 0x00FF00FFu) * uw + 0x00800080u;
  const std::uint32_t ag = ((pixel >> 8) & 0x00FF00FFu) * uw + 0x00800080u;
  for (; i < count; ++i) {
    const std::uint32_t d = out[i];
    out[i] = ((((d & 0x00FF00FFu) * ukeep + rb) >> 8) & 0x00FF00FFu) |
             ((((d >> 8) & 0x00FF00FFu) * ukeep + ag) & 0xFF00FF00u);
  }
}

}  // namespace

bool Raster::Supports(const SDL_Surface* surface) {
  if (!surface || !surface->pixels || SDL_MUSTLOCK(surface)) return false;
  const SDL_PixelFormat* f = surface->format;
  const auto byteChannel = [](Uint32 mask, Uint8 shift) { return mask == 0xFFu << shift && shift % 8 == 0; };
  return f->BytesPerPixel == 4 && byteChannel(f->Rmask, f->Rshift) && byteChannel(f->Gmask, f->Gshift) &&
         byteChannel(f->Bmask, f->Bshift) && (f->Amask == 0 || byteChannel(f->Amask, f->Ashift));
}

Raster::Raster(SDL_Surface* surface)
    : pixels_(static_cast<std::uint8_t*>(surface->pixels)),
      pitch_(surface->pitch),
      width_(surface->w),
      height_(surface->h),
      rShift_(surface->format->Rshift),
      gShift_(surface->format->Gshift),
      bShift_(surface->format->Bshift),
      alphaBits_(surface->format->Amask) {
  SetClip(nullptr);
}

void Raster::SetClip(const SDL_Rect* clip) {
  clipX0_ = 0;
  clipY0_ = 0;
  clipX1_ = width_;
  clipY1_ = height_;
  if (!clip) return;
  clipX0_ = std::clamp(clip->x, 0, width_);
  clipY0_ = std::clamp(clip->y, 0, height_);
  clipX1_ = std::clamp(clip->x + std::max(0, clip->w), clipX0_, width_);
  clipY1_ = std::clamp(clip->y + std::max(0, clip->h), clipY0_, height_);
}

void Raster::Clear(SDL_Color color) {
  const std::uint32_t pixel = Pack(color.r, color.g, color.b);
  for (int y = clipY0_; y < clipY1_; ++y)
    FillPixels(Row(y) + clipX0_, clipX1_ - clipX0_, pixel);
}

void Raster::FillSpan(int y, int x0, int x1, SDL_Color color) {
  if (y < clipY0_ || y >= clipY1_ || color.a == 0) return;
  x0 = std::max(x0, clipX0_);
  x1 = std::min(x1, clipX1_);
  if (x1 <= x0) return;
  const std::uint32_t pixel = Pack(color.r, color.g, color.b);
  if (color.a == 255)
    FillPixels(Row(y) + x0, x1 - x0, pixel);
  else
    BlendPixels(Row(y) + x0, x1 - x0, pixel, color.a);
}

namespace {

// One row of interpolated colour with the channel positions known at compile time, which lets the
// compiler do several pixels per instruction.
template <int R, int G, int B>
void ShadeRowAs(std::uint32_t* out, int count, const int* value, const int* step, std::uint32_t alpha) {
  int r = value[0], g = value[1], b = value[2];
  const int dr = step[0], dg = step[1], db = step[2];
  int i = 0;
#if defined(__SSE2__)
  if (count >= 8) {
    // Four pixels a step: lane k holds the value at pixel i + k.
    const auto lanes = [](int v, int d) { return _mm_setr_epi32(v, v + d, v + 2 * d, v + 3 * d); };
    __m128i vr = lanes(r, dr), vg = lanes(g, dg), vb = lanes(b, db);
    const __m128i sr = _mm_set1_epi32(4 * dr), sg = _mm_set1_epi32(4 * dg), sb = _mm_set1_epi32(4 * db);
    const __m128i a = _mm_set1_epi32(static_cast<int>(alpha));
    for (; i + 4 <= count; i += 4) {
      const __m128i px = _mm_or_si128(
          _mm_or_si128(_mm_slli_epi32(_mm_srli_epi32(vr, 16), R), _mm_slli_epi32(_mm_srli_epi32(vg, 16), G)),
          _mm_or_si128(_mm_slli_epi32(_mm_srli_epi32(vb, 16), B), a));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), px);
      vr = _mm_add_epi32(vr, sr);
      vg = _mm_add_epi32(vg, sg);
      vb = _mm_add_epi32(vb, sb);
    }
    r += i * dr;
    g += i * dg;
    b += i * db;
  }
#endif
  for (; i < count; ++i) {
    out[i] = static_cast<std::uint32_t>(r >> 16) << R | static_cast<std::uint32_t>(g >> 16) << G |
             static_cast<std::uint32_t>(b >> 16) << B | alpha;
    r += dr;
    g += dg;
    b += db;
  }
}

}  // namespace

void Raster::ShadeRow(std::uint32_t* out, int count, const int* value, const int* step) const {
  if (rShift_ == 0 && gShift_ == 8 && bShift_ == 16)
    return ShadeRowAs<0, 8, 16>(out, count, value, step, alphaBits_);
  if (rShift_ == 16 && gShift_ == 8 && bShift_ == 0)
    return ShadeRowAs<16, 8, 0>(out, count, value, step, alphaBits_);
  int r = value[0], g = value[1], b = value[2];
  for (int i = 0; i < count; ++i) {
    out[i] = Pack(r >> 16, g >> 16, b >> 16);
    r += step[0];
    g += step[1];
    b += step[2];
  }
}

void Raster::FillTriangle(const SDL_Vertex* corners) {
  const SDL_Vertex* v[3] = {&corners[0], &corners[1], &corners[2]};
  // Top to bottom; equal heights by x, so a shared edge always has the same upper end.
  const auto above = [](const SDL_Vertex* a, const SDL_Vertex* b) {
    return a->position.y < b->position.y || (a->position.y == b->position.y && a->position.x < b->position.x);
  };
  if (above(v[1], v[0])) std::swap(v[0], v[1]);
  if (above(v[2], v[1])) std::swap(v[1], v[2]);
  if (above(v[1], v[0])) std::swap(v[0], v[1]);
  const glm::vec2 p0{v[0]->position.x, v[0]->position.y};
  const glm::vec2 p1{v[1]->position.x, v[1]->position.y};
  const glm::vec2 p2{v[2]->position.x, v[2]->position.y};

  const float det = (p1.x - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (p1.y - p0.y);
  if (det == 0 || !std::isfinite(det)) return;
  const int firstRow = CentreCeil(p0.y, clipY0_, clipY1_);
  const int endRow = CentreCeil(p2.y, clipY0_, clipY1_);
  if (firstRow >= endRow) return;
  const int middleRow = CentreCeil(p1.y, firstRow, endRow);

  const SDL_Color& c0 = v[0]->color;
  const SDL_Color& c1 = v[1]->color;
  const SDL_Color& c2 = v[2]->color;
  const bool uniform =
      c0.r == c1.r && c0.g == c1.g && c0.b == c1.b && c0.r == c2.r && c0.g == c2.g && c0.b == c2.b;
  const std::uint32_t flat = Pack(c0.r, c0.g, c0.b);
  // Each channel as a plane over the screen, in 16.16 fixed point:
  // value = at0 + dx (x - p0.x) + dy (y - p0.y).
  struct Plane {
    float at0, dx, dy;
  };
  const auto plane = [&](Uint8 SDL_Color::*channel) {
    const float a = c0.*channel, b = c1.*channel - a, c = c2.*channel - a;
    // Half a unit up front turns the truncation of fixed point into rounding.
    return Plane{(a + 0.5f) * kFixedOne, (b * (p2.y - p0.y) - c * (p1.y - p0.y)) / det * kFixedOne,
                 (c * (p1.x - p0.x) - b * (p2.x - p0.x)) / det * kFixedOne};
  };
  Plane planes[3]{};
  int steps[3]{};
  if (!uniform) {
    planes[0] = plane(&SDL_Color::r);
    planes[1] = plane(&SDL_Color::g);
    planes[2] = plane(&SDL_Color::b);
    for (int k = 0; k < 3; ++k)
      steps[k] = static_cast<int>(std::clamp(planes[k].dx, -kMaxChannel, kMaxChannel));
  }

  const Edge longEdge(p0, p2);
  const auto fillRows = [&](int from, int to, const Edge& shortEdge) {
    for (int row = from; row < to; ++row) {
      const float y = static_cast<float>(row) + 0.5f;
      const float xa = longEdge.X(y), xb = shortEdge.X(y);
      const int x0 = CentreCeil(std::min(xa, xb), clipX0_, clipX1_);
      const int x1 = CentreCeil(std::max(xa, xb), clipX0_, clipX1_);
      if (x1 <= x0) continue;
      std::uint32_t* out = Row(row) + x0;
      const int count = x1 - x0;
      if (uniform) {
        FillPixels(out, count, flat);
        continue;
      }
      // The colour at the first pixel centre, and steps that keep every pixel up to the last one
      // inside the channel range (they only leave it by rounding at the triangle's very edge).
      int value[3], step[3];
      for (int k = 0; k < 3; ++k) {
        const Plane& p = planes[k];
        const float first = std::clamp(
            p.at0 + p.dy * (y - p0.y) + p.dx * (static_cast<float>(x0) + 0.5f - p0.x), 0.0f, kMaxChannel);
        const float last = first + p.dx * static_cast<float>(count - 1);
        value[k] = static_cast<int>(first);
        step[k] = steps[k];
        if (count > 1 && (last < 0.0f || last > kMaxChannel))
          step[k] =
              static_cast<int>((std::clamp(last, 0.0f, kMaxChannel) - first) / static_cast<float>(count - 1));
      }
      ShadeRow(out, count, value, step);
    }
  };
  if (firstRow < middleRow) fillRows(firstRow, middleRow, Edge(p0, p1));
  if (middleRow < endRow) fillRows(middleRow, endRow, Edge(p1, p2));
}

void Raster::DrawCoverage(const std::uint8_t* pixels, int width, int height, int x, int y, SDL_Color tint) {
  if (tint.a == 0) return;
  const int fromX = std::max(x, clipX0_), toX = std::min(x + width, clipX1_);
  const int fromY = std::max(y, clipY0_), toY = std::min(y + height, clipY1_);
  for (int row = fromY; row < toY; ++row) {
    const std::uint8_t* src = pixels + (static_cast<std::ptrdiff_t>(row - y) * width + (fromX - x)) * 2;
    std::uint32_t* out = Row(row);
    for (int col = fromX; col < toX; ++col, src += 2) {
      const int alpha = Div255(src[1] * tint.a);
      if (alpha == 0) continue;
      const int grey = src[0];
      BlendPixels(out + col, 1, Pack(Div255(grey * tint.r), Div255(grey * tint.g), Div255(grey * tint.b)),
                  alpha);
    }
  }
}

void Raster::DrawPicture(const std::uint8_t* rgba, int width, int height, int stride, SDL_FRect dest,
                         SDL_Color tint) {
  if (tint.a == 0 || width <= 0 || height <= 0 || dest.w <= 0 || dest.h <= 0) return;
  const int fromX = CentreCeil(dest.x, clipX0_, clipX1_), toX = CentreCeil(dest.x + dest.w, clipX0_, clipX1_);
  const int fromY = CentreCeil(dest.y, clipY0_, clipY1_), toY = CentreCeil(dest.y + dest.h, clipY0_, clipY1_);
  const float stepX = static_cast<float>(width) / dest.w, stepY = static_cast<float>(height) / dest.h;
  for (int row = fromY; row < toY; ++row) {
    const int sy = std::min(height - 1, static_cast<int>((static_cast<float>(row) + 0.5f - dest.y) * stepY));
    const std::uint8_t* line = rgba + static_cast<std::ptrdiff_t>(sy) * stride;
    std::uint32_t* out = Row(row);
    for (int col = fromX; col < toX; ++col) {
      const int sx = std::min(width - 1, static_cast<int>((static_cast<float>(col) + 0.5f - dest.x) * stepX));
      const std::uint8_t* p = line + static_cast<std::ptrdiff_t>(sx) * 4;
      const int alpha = Div255(p[3] * tint.a);
      if (alpha == 0) continue;
      const std::uint32_t pixel = Pack(Div255(p[0] * tint.r), Div255(p[1] * tint.g), Div255(p[2] * tint.b));
      if (alpha == 255) {
        out[col] = pixel;
      } else {
        BlendPixels(out + col, 1, pixel, alpha);
      }
    }
  }
}

}  // namespace render
