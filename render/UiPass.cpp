/*
 * Draws a scene's canvases through an SDL renderer, or into a software raster when one is set.
 * Draw gathers the root canvases, sorts them and walks each one's object tree through DrawNode,
 * which turns a widget's rectangle into pixels and hands it to the image, raw image or text code.
 * Shapes take two steps over one shared point buffer: an Outline function fills it, then
 * FillOutline paints it, so the two must stay paired. The current canvas's scale is also shared
 * state, set before its tree is walked and read by the pixel conversion and the drawing code.
 * Clips nest with the recursion, and textures made for raw images are kept between frames until
 * their source dies or the renderer changes.
 */
#include "render/UiPass.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

#include "engine/Runtime.h"
#include "engine/Video.h"
#include "render/Sdl.h"

namespace render {
namespace {

constexpr int kCornerSteps = 6;
constexpr int kEllipseSteps = 48;
constexpr int kPieStepsPerTurn = 64;
constexpr float kCornerRadiusShare = 0.25f;  // of the shorter side
constexpr float kMaxCornerRadius = 36.0f;    // canvas units
constexpr float kButtonLipShare = 0.08f;     // of the button's height
constexpr float kMaxButtonLip = 12.0f;       // canvas units
// Compared with Luminance: pure green (0.587) gets a shadow, pure red (0.299) does not.
constexpr float kShadowedTextLuminance = 0.55f;

// Only `text` is lowered, so `word` must be given in lower case or it can never match.
bool ContainsNoCase(std::string_view text, std::string_view word) {
  return std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         }) != text.end();
}

// Clamping comes before the conversion because a channel outside 0 to 1 would not fit in a byte;
// 0.5 becomes 127.5 and rounds to 128.
SDL_Color ToColor(const glm::vec4& c) {
  auto u8 = [](float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return SDL_Color{u8(c.r), u8(c.g), u8(c.b), u8(c.a)};
}

float Luminance(glm::vec3 c) {
  return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
}

// The greyed look of a disabled widget: colour drained to a mid grey that still shows its
// lightness, so a disabled green button and a disabled red one stay told apart by shade only.
glm::vec4 Disabled(glm::vec4 c) {
  // Greys run from 0.38 for black to 0.73 for white: pure green lands near 0.585 and pure red near
  // 0.485. Alpha is kept, so fades still work on disabled widgets.
  const float grey = 0.38f + 0.35f * Luminance(glm::vec3(c));
  return glm::vec4(grey, grey, grey * 1.03f, c.a);
}

// Gives a zero-sized rectangle when the two do not overlap, which DrawNode takes as a sign to skip
// the children.
SDL_Rect Intersect(const SDL_Rect& a, const SDL_Rect& b) {
  SDL_Rect out{0, 0, 0, 0};
  if (!sdl::SDL_IntersectRect(&a, &b, &out)) return SDL_Rect{0, 0, 0, 0};
  return out;
}

}  // namespace

// SDL frees a renderer's textures together with the renderer, so this object has to be destroyed
// while the renderer still exists.
UiPass::~UiPass() {
  ReleaseUnusedPictures(true);
}

// With `all` every texture goes; otherwise only those whose source picture no longer exists, seen
// through the weak reference.
void UiPass::ReleaseUnusedPictures(bool all) {
  // Erasing keeps the vector's capacity, so a frame that drops a picture allocates nothing.
  std::erase_if(pictures_, [all](Picture& p) {
    if (!all && !p.source.expired()) return false;
    if (p.texture) sdl::SDL_DestroyTexture(p.texture);
    return true;
  });
}

void UiPass::Draw(SDL_Renderer* renderer, glm::ivec2 size, const std::function<void()>& underDevice) {
  if (renderer != renderer_) ReleaseUnusedPictures(true);  // textures belong to their renderer
  renderer_ = renderer;
  screen_ = glm::vec2(size);
  widgetsDrawn_ = 0;
  spans_.SetBounds(size);

  // Collected here rather than through Canvas::ActiveCanvases so the frame reuses one buffer.
  canvases_.clear();
  // std::sort does not keep equal elements in order, so the sequence number breaks ties: canvases
  // of the same sorting order draw in the order the runtime lists them.
  int sequence = 0;
  for (engine::Component* c : engine::Runtime::Get().AllComponents()) {
    const auto* canvas = c ? dynamic_cast<const engine::Canvas*>(c) : nullptr;
    if (!canvas || !canvas->IsActiveAndEnabled()) continue;
    const engine::GameObject* parent = canvas->GetGameObject().Parent();
    // The search starts at the parent so the canvas cannot find itself. A nested canvas is reached
    // by the walk of its outer one, so its own sorting order and scale play no part here.
    if (parent && parent->GetComponentInParent<engine::Canvas>()) continue;  // drawn with its parent
    canvases_.push_back({canvas->sortingOrder, sequence++, canvas});
  }
  std::sort(canvases_.begin(), canvases_.end(), [](const CanvasEntry& a, const CanvasEntry& b) {
    return a.order != b.order ? a.order < b.order : a.sequence < b.sequence;
  });

  bool underDrawn = false;
  // Runs once per Draw, even with an empty callback, and lifts the clip first so the callback can
  // draw over the whole target.
  auto drawUnder = [&] {
    underDrawn = true;
    ApplyClip(Clip{});
    if (underDevice) underDevice();
  };
  for (const CanvasEntry& entry : canvases_) {
    // The list is sorted, so the first canvas at or above the device order marks the boundary:
    // everything lower is already drawn and lies beneath what the callback draws.
    if (!underDrawn && entry.order >= engine::Canvas::kDeviceOrder) drawUnder();
    scale_ = entry.canvas->ScaleFactor();
    DrawNode(entry.canvas->GetGameObject(), Clip{});
  }
  // No canvas reached the device order, so the callback draws on top of them all.
  if (!underDrawn) drawUnder();
  ApplyClip(Clip{});
  ReleaseUnusedPictures(false);
}

// Canvas y grows upwards and pixel y downwards, so the rectangle's top edge becomes its pixel y.
// On a 1000-pixel-high screen at scale 2, min.y 50 with height 100 gives y = 1000 - 300 = 700 and
// h = 200.
UiPass::PixelRect UiPass::ToPixels(const engine::Rect& r) const {
  return PixelRect{r.min.x * scale_, screen_.y - (r.min.y + r.size.y) * scale_, r.size.x * scale_,
                   r.size.y * scale_};
}

void UiPass::ApplyClip(const Clip& clip) {
  if (raster_)
    raster_->SetClip(clip.active ? &clip.rect : nullptr);
  else
    sdl::SDL_RenderSetClipRect(renderer_, clip.active ? &clip.rect : nullptr);
}

// Draws the node, then its children in order, so later siblings cover earlier ones. `clip` must
// already be applied on entry, and it is in force again on return.
void UiPass::DrawNode(const engine::GameObject& node, const Clip& clip) {
  if (!node.ActiveInHierarchy()) return;
  const auto* rect = node.GetComponent<engine::RectTransform>();
  const auto* mask = node.GetComponent<engine::Mask>();
  // A mask without a rectangle has no area to clip to, so it is ignored.
  const bool masking = mask && mask->Enabled() && rect;
  const auto* graphic = node.GetComponent<engine::Graphic>();

  if (rect && graphic && graphic->IsActiveAndEnabled() && graphic->Draws() &&
      (!masking || mask->showMaskGraphic)) {
    const PixelRect px = ToPixels(rect->WorldRect());
    glm::vec4 color = graphic->color;
    if (graphic->material.name == "disabled") color = Disabled(color);
    // Group alpha goes into the colour here, once, so the drawing functions below need not know
    // about groups.
    color.a *= engine::GroupAlpha(node);
    const bool hasArea = px.w > 0 && px.h > 0;
    const auto* text = dynamic_cast<const engine::Text*>(graphic);
    if (color.a <= 0) {
      // Faded out entirely.
    } else if (text) {
      // Unwrapped text may overflow its rectangle, even one of no size around an anchor point.
      if (hasArea || !text->wrap) {
        ++widgetsDrawn_;
        DrawText(*text, px, color, node.GetComponent<engine::Outline>());
      }
    } else if (hasArea) {
      ++widgetsDrawn_;
      if (const auto* image = dynamic_cast<const engine::Image*>(graphic)) {
        DrawImage(*image, px, color);
      } else if (const auto* raw = dynamic_cast<const engine::RawImage*>(graphic)) {
        DrawRawImage(*raw, px, color);
      } else {
        OutlineShape(Outline::Rect, px);
        FillOutline(px, color, color);
      }
    }
  }

  if (particles_)
    if (const auto* system = node.GetComponent<engine::ParticleSystem>();
        system && system->overInterface && system->IsActiveAndEnabled())
      particles_(*system);

  if (node.ChildCount() == 0) return;
  Clip inner = clip;
  if (masking) {
    const PixelRect px = ToPixels(rect->WorldRect());
    // Rounded outwards so partly covered pixels stay visible: x = 10.3 and w = 5.5 span 10 to 16,
    // a width of 6.
    const SDL_Rect maskRect{static_cast<int>(std::floor(px.x)), static_cast<int>(std::floor(px.y)),
                            static_cast<int>(std::ceil(px.x + px.w) - std::floor(px.x)),
                            static_cast<int>(std::ceil(px.y + px.h) - std::floor(px.y))};
    // Intersecting with the outer clip means a nested mask can only narrow the visible area.
    inner.rect = clip.active ? Intersect(clip.rect, maskRect) : maskRect;
    inner.active = true;
    // Returning before the new clip is applied leaves nothing to restore.
    if (inner.rect.w <= 0 || inner.rect.h <= 0) return;  // nothing of the children can show
    ApplyClip(inner);
  }
  for (const engine::GameObject* child : node.Children())
    DrawNode(*child, inner);
  // Without this the node's following siblings would be cut to its mask.
  if (masking) ApplyClip(clip);
}

void UiPass::DrawImage(const engine::Image& image, PixelRect rect, glm::vec4 color) {
  const bool button = image.GetComponent<engine::Button>() != nullptr;
  Outline shape = Outline::Rect;
  // The sprite's name only picks a silhouette. Ellipse is tested first, so it wins over both
  // "round" and the rounding a button gets by default.
  if (ContainsNoCase(image.sprite, "circle") || ContainsNoCase(image.sprite, "ellipse"))
    shape = Outline::Ellipse;
  else if (button || ContainsNoCase(image.sprite, "round"))
    shape = Outline::Rounded;

  // Linear fills shrink the rectangle before the outline is built, so rounded corners follow the
  // filled part rather than being cut off by it.
  if (image.type == engine::ImageType::Filled) {
    const float amount = std::clamp(image.fillAmount, 0.0f, 1.0f);
    if (amount <= 0) return;
    switch (image.fillMethod) {
      case engine::FillMethod::Horizontal:
        rect.w *= amount;
        break;
      case engine::FillMethod::Vertical:
        // Pixel y grows downwards, so moving the top keeps the bottom edge fixed: at 0.3 of a
        // height of 100, y moves down 70 and h becomes 30.
        rect.y += rect.h * (1 - amount);
        rect.h *= amount;
        break;
      case engine::FillMethod::Radial360:
        // A partial radial fill is drawn flat and returns here, without the button's lip. A full
        // one falls through to the ordinary shape.
        if (amount < 1) {
          OutlinePie(shape, rect, amount);
          FillOutline(rect, color, color);
          return;
        }
        break;
    }
  }

  if (button && shape != Outline::Ellipse) {
    // A raised face over a darker lip reads as something to press.
    const float lip = std::min(rect.h * kButtonLipShare, kMaxButtonLip * scale_);
    const glm::vec4 lipColor(glm::vec3(color) * 0.68f, color.a);
    // The lip colour fills the whole shape first; the shorter face then covers all but the strip
    // at the bottom.
    OutlineShape(shape, rect);
    FillOutline(rect, lipColor, lipColor);
    PixelRect face = rect;
    face.h -= lip;
    const glm::vec4 top(glm::mix(glm::vec3(color), glm::vec3(1.0f), 0.16f), color.a);
    const glm::vec4 bottom(glm::vec3(color) * 0.93f, color.a);
    OutlineShape(shape, face);
    FillOutline(face, top, bottom);
    return;
  }
  OutlineShape(shape, rect);
  FillOutline(rect, color, color);
}

void UiPass::DrawRawImage(const engine::RawImage& image, PixelRect rect, glm::vec4 color) {
  const engine::RenderTexture* texture = image.texture.get();
  if (!texture || texture->Width() <= 0 || texture->Height() <= 0) return;
  const SDL_Color tint = ToColor(color);
  const SDL_FRect at{rect.x, rect.y, rect.w, rect.h};
  if (raster_) {
    raster_->DrawPicture(texture->Pixels(), texture->Width(), texture->Height(), texture->Stride(), at, tint);
    return;
  }
  // Matching goes through the weak reference, so an entry whose source has died cannot match a new
  // picture that reuses its address.
  auto it = std::find_if(pictures_.begin(), pictures_.end(),
                         [texture](const Picture& p) { return p.source.lock().get() == texture; });
  if (it == pictures_.end()) {
    SDL_Texture* made = sdl::SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING,
                                               texture->Width(), texture->Height());
    if (!made) return;
    sdl::SDL_SetTextureBlendMode(made, SDL_BLENDMODE_BLEND);
    pictures_.push_back({image.texture, made, 0, texture->Width(), texture->Height()});
    it = std::prev(pictures_.end());
    it->version = texture->Version() + 1;  // never uploaded yet
  }
  // Pixels are sent only when the source's version has moved on, so a still picture costs one copy
  // per frame and no upload.
  if (it->version != texture->Version()) {
    sdl::SDL_UpdateTexture(it->texture, nullptr, texture->Pixels(), texture->Stride());
    it->version = texture->Version();
    ++pictureUploads_;
  }
  // The texture keeps its tint between draws, and several widgets may show the same picture in
  // different colours, so both are set each time.
  sdl::SDL_SetTextureColorMod(it->texture, tint.r, tint.g, tint.b);
  sdl::SDL_SetTextureAlphaMod(it->texture, tint.a);
  sdl::SDL_RenderCopyF(renderer_, it->texture, nullptr, &at);
}

void UiPass::DrawText(const engine::Text& text, PixelRect rect, glm::vec4 color,
                      const engine::Outline* outline) {
  const int pixelSize = static_cast<int>(std::lround(text.fontSize * scale_));
  // Unwrapped text passes 0, meaning no box, so it neither wraps nor shrinks. For wrapped text the
  // fraction is dropped, so the box is never wider than the rectangle.
  const int boxWidth = text.wrap ? static_cast<int>(rect.w) : 0;
  const int boxHeight = text.wrap ? static_cast<int>(rect.h) : 0;
  // Light text over a busy scene needs a little shadow to stay readable; an outline does that better.
  const bool shadow = !outline && Luminance(glm::vec3(color)) > kShadowedTextLuminance;
  const TextTexture* tex = text_.Get(text, pixelSize, boxWidth, boxHeight, shadow);
  if (!tex) return;

  const int a = static_cast<int>(text.alignment);
  // Anchor 5, for example, gives column 2 and row 1: right-aligned and vertically centred.
  const int column = a % 3, row = a / 3;  // TextAnchor is laid out row by row, upper to lower
  // Alignment uses the height of the lines alone; counting the baked shadow's rows would push
  // centred and bottom-aligned text upwards.
  const auto w = static_cast<float>(tex->width), h = static_cast<float>(tex->inkHeight);
  const float x = column == 0 ? rect.x : column == 1 ? rect.x + (rect.w - w) * 0.5f : rect.x + rect.w - w;
  const float y = row == 0 ? rect.y : row == 1 ? rect.y + (rect.h - h) * 0.5f : rect.y + rect.h - h;
  // Whole pixels keep glyph edges crisp.
  const SDL_FRect at{std::round(x), std::round(y) - static_cast<float>(tex->above), w,
                     static_cast<float>(tex->height)};
  const auto copy = [&](SDL_FRect to, SDL_Color c) {
    if (raster_) {
      if (!tex->coverage.empty())
        raster_->DrawCoverage(tex->coverage.data(), tex->width, tex->height, static_cast<int>(to.x),
                              static_cast<int>(to.y), c);
      return;
    }
    sdl::SDL_SetTextureColorMod(tex->texture, c.r, c.g, c.b);
    sdl::SDL_SetTextureAlphaMod(tex->texture, c.a);
    sdl::SDL_RenderCopyF(renderer_, tex->texture, nullptr, &to);
  };
  if (outline) {
    // The same glyphs in the outline's colour around the text, then the text over them.
    const SDL_Color edge =
        ToColor(glm::vec4(glm::vec3(outline->effectColor), outline->effectColor.a * color.a));
    // A whole number of pixels, at least one, keeps the copies on the pixel grid and the outline
    // visible at small scales: 0.3 rounds to 0 and is raised to 1.
    const float d = std::max(1.0f, std::round(outline->effectDistance * scale_));
    for (const glm::vec2 step :
         {glm::vec2{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}})
      copy(SDL_FRect{at.x + step.x * d, at.y + step.y * d, at.w, at.h}, edge);
  }
  copy(at, ToColor(color));
}

// Replaces the shared point buffer with the shape's polygon; the first point is not repeated at
// the end.
void UiPass::OutlineShape(Outline shape, PixelRect r) {
  outline_.clear();
  const glm::vec2 c{r.x + r.w * 0.5f, r.y + r.h * 0.5f};
  if (shape == Outline::Ellipse) {
    for (int k = 0; k < kEllipseSteps; ++k) {
      const float t = 2.0f * glm::pi<float>() * static_cast<float>(k) / kEllipseSteps;
      outline_.push_back(c + glm::vec2(std::cos(t) * r.w * 0.5f, std::sin(t) * r.h * 0.5f));
    }
    return;
  }
  // A 200 by 100 pixel box at scale 1 gets a radius of 25; a 200 by 200 one would get 50 and is
  // held to 36. At no more than a quarter of the shorter side, neighbouring arcs cannot meet.
  const float radius = shape == Outline::Rounded
                           ? std::min(std::min(r.w, r.h) * kCornerRadiusShare, kMaxCornerRadius * scale_)
                           : 0.0f;
  // Arcs of less than half a pixel would not show, so four corner points do.
  if (radius < 0.5f) {
    outline_.insert(outline_.end(), {{r.x, r.y}, {r.x + r.w, r.y}, {r.x + r.w, r.y + r.h}, {r.x, r.y + r.h}});
    return;
  }
  // Corners clockwise on screen from the top right, each a quarter arc.
  const glm::vec2 centers[4] = {{r.x + r.w - radius, r.y + radius},
                                {r.x + r.w - radius, r.y + r.h - radius},
                                {r.x + radius, r.y + r.h - radius},
                                {r.x + radius, r.y + radius}};
  for (int corner = 0; corner < 4; ++corner) {
    for (int k = 0; k <= kCornerSteps; ++k) {
      // With y down, the top right arc runs from -90 degrees (up) to 0 (right), and each next
      // corner starts a quarter turn later. Both ends are included, and the straight sides come
      // from joining one arc's end to the next one's start.
      const float t =
          glm::half_pi<float>() * (static_cast<float>(corner) - 1.0f + static_cast<float>(k) / kCornerSteps);
      outline_.push_back(centers[corner] + radius * glm::vec2(std::cos(t), std::sin(t)));
    }
  }
}

// Builds a wedge: the centre, then points along the rim from the top clockwise to `amount` of a
// turn. Any shape other than an ellipse is treated as a plain rectangle, without rounded corners.
void UiPass::OutlinePie(Outline shape, PixelRect r, float amount) {
  outline_.clear();
  const glm::vec2 c{r.x + r.w * 0.5f, r.y + r.h * 0.5f};
  const glm::vec2 half{r.w * 0.5f, r.h * 0.5f};
  // Angle 0 points up, growing clockwise on screen (y down).
  const auto point = [&](float angle) {
    const glm::vec2 d{std::sin(angle), -std::cos(angle)};
    if (shape == Outline::Ellipse) return c + d * half;
    // Distances along the ray to the vertical and the horizontal sides; the nearer one is where it
    // leaves the rectangle. The huge value stands for a side the ray runs parallel to and avoids
    // dividing by zero.
    const float tx = std::abs(d.x) > 1e-6f ? half.x / std::abs(d.x) : 1e30f;
    const float ty = std::abs(d.y) > 1e-6f ? half.y / std::abs(d.y) : 1e30f;
    return c + d * std::min(tx, ty);
  };
  const float end = amount * 2.0f * glm::pi<float>();
  // The angle from straight up to the top right corner, from which the others follow by symmetry.
  // A 200 by 100 box gives about 63.4, 116.6, 243.4 and 296.6 degrees.
  const float cornerAngle = std::atan2(half.x, half.y);
  const float corners[4] = {cornerAngle, glm::pi<float>() - cornerAngle, glm::pi<float>() + cornerAngle,
                            2.0f * glm::pi<float>() - cornerAngle};
  // A quarter turn takes 16 steps; the minimum of 2 keeps a thin slice from having too few rim
  // points.
  const int steps = std::max(2, static_cast<int>(std::ceil(amount * kPieStepsPerTurn)));
  outline_.push_back(c);
  float previous = 0;
  for (int k = 0; k <= steps; ++k) {
    const float angle = end * static_cast<float>(k) / static_cast<float>(steps);
    // A corner between two samples gets its own point, or the straight line joining them would cut
    // it off. The strict comparisons leave out a corner that falls exactly on a sample, which is
    // added anyway.
    if (shape != Outline::Ellipse)
      for (float corner : corners)
        if (corner > previous && corner < angle) outline_.push_back(point(corner));
    outline_.push_back(point(angle));
    previous = angle;
  }
}

// Paints whatever polygon the last Outline call left. `gradient` only sets where the colours start
// and end, and does not limit the area filled.
void UiPass::FillOutline(PixelRect gradient, glm::vec4 top, glm::vec4 bottom) {
  const int n = static_cast<int>(outline_.size());
  if (top == bottom) {
    spans_.Fill(renderer_, outline_.data(), n, ToColor(top));
    return;
  }
  spans_.FillShaded(renderer_, outline_.data(), n, [&](float y) {
    // Shading depends on y alone: the top colour at the rectangle's upper edge, an even mix
    // halfway down, and the end colours held beyond it. A rectangle without height uses the top
    // colour.
    const float t = gradient.h > 0 ? std::clamp((y - gradient.y) / gradient.h, 0.0f, 1.0f) : 0.0f;
    return ToColor(glm::mix(top, bottom, t));
  });
}

}  // namespace render
