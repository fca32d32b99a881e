#include "render/TextCache.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string_view>

#include "engine/Debug.h"
#include "engine/Utf8.h"

namespace render {
namespace {

bool IsBidiControl(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// About five seconds at 60 frames per second.
constexpr std::uint64_t kIdleFramesBeforeRelease = 300;
constexpr std::uint64_t kSweepEveryFrames = 120;

// The drop shadow: this share of the pixel size down, at this opacity.
constexpr float kShadowDrop = 0.06f;
constexpr float kShadowOpacity = 0.35f;

// Puts a soft black copy of the glyphs `drop` rows below them, under the white glyphs.
void BakeShadow(SDL_Surface* sheet, int drop) {
  const int w = sheet->w, h = sheet->h;
  std::vector<Uint8> ink(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  auto* pixels = static_cast<Uint8*>(sheet->pixels);
  auto at = [&](int x, int y) {
    return reinterpret_cast<Uint32*>(pixels + static_cast<std::ptrdiff_t>(y) * sheet->pitch) + x;
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      ink[static_cast<std::size_t>(y * w + x)] = static_cast<Uint8>(*at(x, y) >> 24);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const float text = ink[static_cast<std::size_t>(y * w + x)] / 255.0f;
      const float shade =
          y >= drop ? ink[static_cast<std::size_t>((y - drop) * w + x)] / 255.0f * kShadowOpacity : 0.0f;
      const float alpha = text + shade * (1 - text);
      if (alpha <= 0) continue;
      const auto grey = static_cast<Uint32>(std::lround(255.0f * text / alpha));
      const auto a = static_cast<Uint32>(std::lround(255.0f * alpha));
      *at(x, y) = (a << 24) | (grey << 16) | (grey << 8) | grey;  // ARGB8888
    }
  }
}

int HorizontalAlignment(engine::TextAnchor a) {
  switch (a) {
    case engine::TextAnchor::UpperLeft:
    case engine::TextAnchor::MiddleLeft:
    case engine::TextAnchor::LowerLeft:
      return 0;
    case engine::TextAnchor::UpperRight:
    case engine::TextAnchor::MiddleRight:
    case engine::TextAnchor::LowerRight:
      return 2;
    default:
      return 1;
  }
}

// Byte length of the first `count` characters of `s`.
std::size_t BytesOfChars(std::string_view s, int count) {
  std::size_t i = 0;
  for (int n = 0; n < count && i < s.size(); ++n)
    engine::utf8::Next(s, i);
  return i;
}

// Greedy word wrap: break at the last space that fits, or inside a word (CJK has no spaces) when
// a single word is wider than the line.
void WrapParagraph(TTF_Font* font, std::string_view paragraph, int wrapWidth,
                   std::vector<std::string>& lines) {
  std::string rest(paragraph);
  while (true) {
    int extent = 0, count = 0;
    if (wrapWidth <= 0 || TTF_MeasureUTF8(font, rest.c_str(), wrapWidth, &extent, &count) != 0 ||
        BytesOfChars(rest, count) >= rest.size()) {
      lines.push_back(rest);
      return;
    }
    std::size_t cut = BytesOfChars(rest, std::max(count, 1));
    const std::size_t space = rest.rfind(' ', cut);
    std::size_t next = cut;
    if (space != std::string::npos && space > 0) {
      cut = space;
      next = space + 1;
    }
    lines.push_back(rest.substr(0, cut));
    rest.erase(0, next);
  }
}

// Characters set one glyph after another without shaping: below the combining marks, Greek to
// Armenian, and the CJK, Hangul and full-width blocks. A string wholly of these is composed from
// cached glyphs; anything else (Hebrew, Arabic, combining marks, ...) is left to SDL_ttf.
bool NeedsNoShaping(char32_t cp) {
  // Arabic presentation forms come shaped and in display order from the labels.
  return cp < 0x0300 || (cp >= 0x0370 && cp < 0x0590) || (cp >= 0x05D0 && cp <= 0x05EA) ||
         (cp >= 0xFB50 && cp < 0xFE00) || (cp >= 0xFE70 && cp < 0xFF00) || (cp >= 0x2000 && cp < 0x2070) ||
         (cp >= 0x2E80 && cp < 0xA000) || (cp >= 0xAC00 && cp < 0xD7B0) || (cp >= 0xF900 && cp < 0xFB00) ||
         (cp >= 0xFF00 && cp < 0xFFF0);
}

bool ComposesFromGlyphs(std::string_view text) {
  for (std::size_t i = 0; i < text.size();)
    if (!NeedsNoShaping(engine::utf8::Next(text, i))) return false;
  return true;
}

// The soft shadow of BakeShadow, from plain coverage to (grey, alpha) pairs.
void ShadeCoverage(const std::vector<std::uint8_t>& ink, int w, int h, int drop, std::uint8_t* out) {
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x, out += 2) {
      const std::uint8_t a = ink[static_cast<std::size_t>(y * w + x)];
      if (drop <= 0) {
        out[0] = 255;
        out[1] = a;
        continue;
      }
      const float text = a / 255.0f;
      const float shade =
          y >= drop ? ink[static_cast<std::size_t>((y - drop) * w + x)] / 255.0f * kShadowOpacity : 0.0f;
      const float alpha = text + shade * (1 - text);
      out[0] = alpha > 0 ? static_cast<std::uint8_t>(std::lround(255.0f * text / alpha)) : 0;
      out[1] = static_cast<std::uint8_t>(std::lround(255.0f * alpha));
    }
  }
}

}  // namespace

TextCache::TextCache(SDL_Renderer* renderer, bool coverageOnly)
    : renderer_(renderer), coverageOnly_(coverageOnly) {
  ttfReady_ = TTF_Init() == 0;
  if (!ttfReady_) engine::Debug::LogError(std::string("render: TTF_Init failed: ") + TTF_GetError());
}

TextCache::~TextCache() {
  for (auto& [text, slot] : slots_)
    Release(slot);
  for (auto& f : fonts_)
    TTF_CloseFont(f.font);
  if (ttfReady_) TTF_Quit();
}

void TextCache::Release(Slot& slot) {
  if (slot.texture.texture) SDL_DestroyTexture(slot.texture.texture);
  // The coverage buffer keeps its capacity for the slot's next text.
  slot.texture.texture = nullptr;
  slot.texture.coverage.clear();
  slot.texture.width = slot.texture.height = slot.texture.inkHeight = 0;
}

const TextCache::Glyph& TextCache::GlyphFor(const engine::Font& chain, int pixelSize, char32_t codepoint) {
  static const Glyph kInvisible{};
  if (IsBidiControl(codepoint)) return kInvisible;
  // The face the font chain draws the character with, else the fallback chain's.
  const engine::Font* owner = &chain;
  int index = chain.FaceFor(codepoint);
  if (index < 0) {
    owner = &engine::Fonts::Default();
    index = owner->FaceFor(codepoint);
  }
  if (index < 0) {
    owner = &chain;
    index = 0;
  }
  const int face = FaceIndex(owner->Faces()[static_cast<std::size_t>(index)]);
  TTF_Font* font = Font(face, pixelSize);
  if (!font) return kInvisible;
  Glyph& glyph = GlyphFor(face, pixelSize, font, codepoint);
  // Pen advances are the font library's, which labels measured the text with.
  glyph.advance = owner->Advance(codepoint, pixelSize);
  return glyph;
}

TextCache::Glyph& TextCache::GlyphFor(int face, int pixelSize, TTF_Font* font, char32_t codepoint) {
  const std::uint64_t key = static_cast<std::uint64_t>(face) << 56 |
                            static_cast<std::uint64_t>(static_cast<std::uint32_t>(pixelSize)) << 24 |
                            codepoint;
  auto [it, inserted] = glyphs_.try_emplace(key);
  Glyph& glyph = it->second;
  if (!inserted) return glyph;
  int minX = 0, maxX = 0, minY = 0, maxY = 0, advance = 0;
  if (TTF_GlyphMetrics32(font, codepoint, &minX, &maxX, &minY, &maxY, &advance) == 0) {
    glyph.advance = advance;
    // SDL_ttf's image of one glyph starts at the pen, or at its ink when that reaches back past it.
    glyph.offset = std::min(0, minX);
  }
  if (SDL_Surface* image = TTF_RenderGlyph32_Blended(font, codepoint, SDL_Color{255, 255, 255, 255})) {
    if (image->format->BytesPerPixel == 4 && image->format->Amask != 0) {
      glyph.width = image->w;
      glyph.height = image->h;
      glyph.alpha.resize(static_cast<std::size_t>(image->w) * static_cast<std::size_t>(image->h));
      const Uint8 shift = image->format->Ashift;
      for (int y = 0; y < image->h; ++y) {
        const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(image->pixels) +
                                                          static_cast<std::ptrdiff_t>(y) * image->pitch);
        for (int x = 0; x < image->w; ++x)
          glyph.alpha[static_cast<std::size_t>(y * image->w + x)] =
              static_cast<std::uint8_t>(row[x] >> shift);
      }
    }
    SDL_FreeSurface(image);
  }
  return glyph;
}

void TextCache::Compose(const engine::Text& text, int face, int pixelSize, TTF_Font* font, int wrapWidth,
                        bool shadow, TextTexture& into) {
  const std::string_view all = text.text;
  const engine::Font& chain = engine::Fonts::Find(text.font);
  const auto glyph = [&](char32_t cp) -> const Glyph& { return GlyphFor(chain, pixelSize, cp); };
  // Printable ASCII comes as a set the first time a face and size are used, so a counter's next
  // digit costs no allocation in the middle of play.
  if (std::find(composedSizes_.begin(), composedSizes_.end(), std::pair{face, pixelSize}) ==
      composedSizes_.end()) {
    composedSizes_.emplace_back(face, pixelSize);
    for (char32_t cp = 0x20; cp < 0x7F; ++cp)
      glyph(cp);
  }
  // Lines: paragraphs split at '\n', each wrapped greedily at the last space that fits, or inside a
  // word (CJK has no spaces) when one word is wider than the line, as WrapParagraph does.
  lines_.clear();
  for (std::size_t start = 0; start <= all.size();) {
    std::size_t end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    std::size_t from = start;
    while (true) {
      int pen = 0, count = 0;
      std::size_t i = from, fitEnd = from, firstEnd = from;
      bool overflow = false;
      while (i < end) {
        const std::size_t before = i;
        const int advance = glyph(engine::utf8::Next(all, i)).advance;
        if (count == 0) firstEnd = i;
        if (wrapWidth > 0 && pen + advance > wrapWidth) {
          overflow = true;
          i = before;
          break;
        }
        pen += advance;
        ++count;
        fitEnd = i;
      }
      if (!overflow) {
        lines_.push_back({from, end, 0, 0});
        break;
      }
      std::size_t cut = count > 0 ? fitEnd : firstEnd;
      std::size_t next = cut;
      for (std::size_t k = std::min(cut, end - 1) + 1; k-- > from + 1;) {
        if (all[k] == ' ') {
          cut = k;
          next = k + 1;
          break;
        }
      }
      lines_.push_back({from, cut, 0, 0});
      from = next;
    }
    start = end + 1;
  }

  int width = 0;
  for (Line& line : lines_) {
    int pen = 0, left = 0, right = 0;
    for (std::size_t i = line.from; i < line.to;) {
      const Glyph& g = glyph(engine::utf8::Next(all, i));
      left = std::min(left, pen + g.offset);
      right = std::max(right, pen + g.offset + g.width);
      pen += g.advance;
    }
    line.left = left;
    line.width = std::max(right, pen) - left;
    width = std::max(width, line.width);
  }
  const int advance = std::max(1, static_cast<int>(std::lround(TTF_FontLineSkip(font) * text.lineSpacing)));
  const int inkHeight = advance * static_cast<int>(lines_.size() - 1) + TTF_FontHeight(font);
  const int drop =
      shadow ? std::max(1, static_cast<int>(std::lround(TTF_FontHeight(font) * kShadowDrop))) : 0;
  const int height = inkHeight + drop;
  ++rasterisations_;
  if (width <= 0 || height <= 0) return;

  ink_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  const int align = HorizontalAlignment(text.alignment);
  for (std::size_t n = 0; n < lines_.size(); ++n) {
    const Line& line = lines_[n];
    int pen = (align == 0 ? 0 : align == 1 ? (width - line.width) / 2 : width - line.width) - line.left;
    const int top = advance * static_cast<int>(n);
    for (std::size_t i = line.from; i < line.to;) {
      const Glyph& g = glyph(engine::utf8::Next(all, i));
      const int x0 = pen + g.offset;
      for (int y = 0; y < g.height && top + y < height; ++y) {
        const std::uint8_t* src = g.alpha.data() + static_cast<std::ptrdiff_t>(y) * g.width;
        std::uint8_t* dst = ink_.data() + static_cast<std::ptrdiff_t>(top + y) * width;
        for (int x = std::max(0, -x0); x < g.width && x0 + x < width; ++x)
          dst[x0 + x] = std::max(dst[x0 + x], src[x]);
      }
      pen += g.advance;
    }
  }
  into.coverage.resize(ink_.size() * 2);
  ShadeCoverage(ink_, width, height, drop, into.coverage.data());
  into.width = width;
  into.height = height;
  into.inkHeight = inkHeight;
}

TTF_Font* TextCache::Font(int face, int pixelSize) {
  for (auto& f : fonts_)
    if (f.face == face && f.pixelSize == pixelSize) return f.font;
  if (!ttfReady_ || missingFace_[static_cast<std::size_t>(face)]) return nullptr;
  const engine::FontFace& info = faces_[static_cast<std::size_t>(face)];
  TTF_Font* font = TTF_OpenFontIndex(info.path.c_str(), pixelSize, info.index);
  if (!font) {
    // Said once per face: a missing font package should not flood the console every frame.
    missingFace_[static_cast<std::size_t>(face)] = true;
    engine::Debug::LogWarning("render: cannot open font " + info.path.string() + ": " + TTF_GetError());
    return nullptr;
  }
  TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
  // Scripts whose vowel signs move round their consonant need the shaper told the script.
  const std::string file = info.path.filename().string();
  if (file.find("Devanagari") != std::string::npos) TTF_SetFontScriptName(font, "Deva");
  if (file.find("Thai") != std::string::npos) TTF_SetFontScriptName(font, "Thai");
  fonts_.push_back({face, pixelSize, font});
  return font;
}

int TextCache::FaceIndex(const engine::FontFace& face) {
  for (std::size_t i = 0; i < faces_.size(); ++i)
    if (faces_[i].index == face.index && faces_[i].path == face.path) return static_cast<int>(i);
  faces_.push_back(face);
  missingFace_.push_back(false);
  return static_cast<int>(faces_.size() - 1);
}

int TextCache::ChooseFace(const engine::Text& text, int pixelSize) {
  // The widget's font first, then the fallback font for characters it lacks.
  chain_.clear();
  for (const engine::Font* font : {&engine::Fonts::Find(text.font), &engine::Fonts::Default()})
    for (const auto& face : font->Faces()) {
      const int index = FaceIndex(face);
      if (std::find(chain_.begin(), chain_.end(), index) == chain_.end()) chain_.push_back(index);
    }
  int best = -1, bestCovered = -1;
  for (int face : chain_) {
    TTF_Font* font = Font(face, pixelSize);
    if (!font) continue;
    int covered = 0, total = 0;
    for (std::size_t i = 0; i < text.text.size();) {
      const char32_t cp = engine::utf8::Next(text.text, i);
      if (cp <= 0x20 || IsBidiControl(cp)) continue;
      ++total;
      if (TTF_GlyphIsProvided32(font, cp)) ++covered;
    }
    if (covered == total) return face;
    if (covered > bestCovered) {
      best = face;
      bestCovered = covered;
    }
  }
  return best;
}

TextTexture TextCache::Rasterise(const engine::Text& text, TTF_Font* font, int wrapWidth, bool shadow) {
  std::vector<std::string> lines;
  std::string_view all = text.text;
  for (std::size_t start = 0; start <= all.size();) {
    std::size_t end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    WrapParagraph(font, all.substr(start, end - start), wrapWidth, lines);
    start = end + 1;
  }

  std::vector<SDL_Surface*> rendered(lines.size(), nullptr);
  int width = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    rendered[i] = TTF_RenderUTF8_Blended(font, lines[i].c_str(), SDL_Color{255, 255, 255, 255});
    if (rendered[i]) width = std::max(width, rendered[i]->w);
  }
  const int advance = std::max(1, static_cast<int>(std::lround(TTF_FontLineSkip(font) * text.lineSpacing)));
  const int inkHeight = advance * static_cast<int>(lines.size() - 1) + TTF_FontHeight(font);
  const int drop =
      shadow ? std::max(1, static_cast<int>(std::lround(TTF_FontHeight(font) * kShadowDrop))) : 0;
  const int height = inkHeight + drop;

  TextTexture result;
  SDL_Surface* sheet =
      width > 0 ? SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888) : nullptr;
  if (sheet) {
    const int align = HorizontalAlignment(text.alignment);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      SDL_Surface* line = rendered[i];
      if (!line) continue;
      SDL_SetSurfaceBlendMode(line, SDL_BLENDMODE_NONE);
      SDL_Rect at{align == 0   ? 0
                  : align == 1 ? (width - line->w) / 2
                               : width - line->w,
                  advance * static_cast<int>(i), line->w, line->h};
      SDL_BlitSurface(line, nullptr, sheet, &at);
    }
    if (drop > 0) BakeShadow(sheet, drop);
    if (coverageOnly_) {
      // The sheet is ARGB8888: alpha in the top byte, the grey repeated below it.
      result.coverage.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2);
      std::uint8_t* out = result.coverage.data();
      for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(sheet->pixels) +
                                                          static_cast<std::ptrdiff_t>(y) * sheet->pitch);
        for (int x = 0; x < width; ++x, out += 2) {
          out[0] = static_cast<std::uint8_t>(row[x] >> 16);
          out[1] = static_cast<std::uint8_t>(row[x] >> 24);
        }
      }
    } else {
      result.texture = SDL_CreateTextureFromSurface(renderer_, sheet);
      if (result.texture) SDL_SetTextureBlendMode(result.texture, SDL_BLENDMODE_BLEND);
    }
    if (result.Drawable()) {
      result.width = width;
      result.height = height;
      result.inkHeight = inkHeight;
    }
    SDL_FreeSurface(sheet);
  }
  for (SDL_Surface* s : rendered)
    SDL_FreeSurface(s);
  ++rasterisations_;
  return result;
}

const TextTexture* TextCache::Get(const engine::Text& text, int pixelSize, int wrapWidth, bool shadow) {
  if (text.text.empty() || pixelSize <= 0) return nullptr;
  auto [it, inserted] = slots_.try_emplace(&text);
  Slot& slot = it->second;
  const std::shared_ptr<engine::Object*>& token = text.Token();
  const bool sameOwner =
      !slot.owner.owner_before(token) && !token.owner_before(slot.owner) && !slot.owner.expired();
  const Key& k = slot.key;
  const bool fresh = !inserted && sameOwner && k.version == text.version && k.pixelSize == pixelSize &&
                     k.wrapWidth == wrapWidth && k.alignment == static_cast<int>(text.alignment) &&
                     k.lineSpacing == text.lineSpacing && k.shadow == shadow && k.font == text.font;
  slot.lastUsedFrame = frame_;
  if (fresh) return slot.texture.Drawable() ? &slot.texture : nullptr;

  Release(slot);
  slot.owner = token;
  // Field by field, so the font name reuses the key's string.
  Key& key = slot.key;
  key.version = text.version;
  key.pixelSize = pixelSize;
  key.wrapWidth = wrapWidth;
  key.alignment = static_cast<int>(text.alignment);
  key.lineSpacing = text.lineSpacing;
  key.shadow = shadow;
  key.font = text.font;
  const int face = ChooseFace(text, pixelSize);
  if (face >= 0) {
    if (TTF_Font* font = Font(face, pixelSize)) {
      if (coverageOnly_ && ComposesFromGlyphs(text.text))
        Compose(text, face, pixelSize, font, wrapWidth, shadow, slot.texture);
      else
        slot.texture = Rasterise(text, font, wrapWidth, shadow);
    }
  }
  return slot.texture.Drawable() ? &slot.texture : nullptr;
}

void TextCache::EndFrame() {
  ++frame_;
  if (frame_ % kSweepEveryFrames != 0) return;
  for (auto it = slots_.begin(); it != slots_.end();) {
    if (it->second.owner.expired() || it->second.lastUsedFrame + kIdleFramesBeforeRelease < frame_) {
      Release(it->second);
      it = slots_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace render
