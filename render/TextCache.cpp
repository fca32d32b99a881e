#include "render/TextCache.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string_view>

#include "engine/Debug.h"

namespace render {
namespace {

struct Face {
  const char* path;
  int index;  // face inside a collection (.ttc)
};

constexpr std::array<Face, 9> kFaces{{
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 0},
    {"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", 0},
    {"/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf", 0},
    {"/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf", 0},
    {"/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf", 0},
    {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 0},
    {"/usr/share/fonts/truetype/noto/NotoSansArabic-Bold.ttf", 0},
    {"/usr/share/fonts/truetype/noto/NotoSansHebrew-Bold.ttf", 0},
}};
// Regular and bold fallback chains: the DejaVu face first, then faces for scripts it lacks.
constexpr std::array<int, 5> kRegularChain{0, 2, 4, 5, 6};
constexpr std::array<int, 5> kBoldChain{1, 3, 7, 8, 6};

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

bool ContainsBold(std::string_view font) {
  constexpr std::string_view bold = "bold";
  return std::search(font.begin(), font.end(), bold.begin(), bold.end(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         }) != font.end();
}

// Decodes one UTF-8 sequence at `i`, advancing it; malformed bytes read as U+FFFD.
char32_t NextCodepoint(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i++);
  if (c < 0x80) return c;
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
  if (extra < 0) return 0xFFFD;
  char32_t cp = c & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size() || (byte(i) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (byte(i++) & 0x3F);
  }
  return cp;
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
    NextCodepoint(s, i);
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

}  // namespace

TextCache::TextCache(SDL_Renderer* renderer) : renderer_(renderer), missingFace_(kFaces.size(), false) {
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
  slot.texture = {};
}

TTF_Font* TextCache::Font(int face, int pixelSize) {
  for (auto& f : fonts_)
    if (f.face == face && f.pixelSize == pixelSize) return f.font;
  if (!ttfReady_ || missingFace_[static_cast<std::size_t>(face)]) return nullptr;
  const Face& info = kFaces[static_cast<std::size_t>(face)];
  TTF_Font* font = TTF_OpenFontIndex(info.path, pixelSize, info.index);
  if (!font) {
    // Said once per face: a missing font package should not flood the console every frame.
    missingFace_[static_cast<std::size_t>(face)] = true;
    engine::Debug::LogWarning(std::string("render: cannot open font ") + info.path + ": " + TTF_GetError());
    return nullptr;
  }
  TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
  fonts_.push_back({face, pixelSize, font});
  return font;
}

int TextCache::ChooseFace(const engine::Text& text, int pixelSize) {
  const auto& chain = ContainsBold(text.font) ? kBoldChain : kRegularChain;
  int best = -1, bestCovered = -1;
  for (int face : chain) {
    TTF_Font* font = Font(face, pixelSize);
    if (!font) continue;
    int covered = 0, total = 0;
    for (std::size_t i = 0; i < text.text.size();) {
      const char32_t cp = NextCodepoint(text.text, i);
      if (cp <= 0x20) continue;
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
    result.texture = SDL_CreateTextureFromSurface(renderer_, sheet);
    if (result.texture) {
      SDL_SetTextureBlendMode(result.texture, SDL_BLENDMODE_BLEND);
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
  if (fresh) return slot.texture.texture ? &slot.texture : nullptr;

  Release(slot);
  slot.owner = token;
  slot.key = Key{text.version,     pixelSize, wrapWidth, static_cast<int>(text.alignment),
                 text.lineSpacing, shadow,    text.font};
  const int face = ChooseFace(text, pixelSize);
  if (face >= 0)
    if (TTF_Font* font = Font(face, pixelSize)) slot.texture = Rasterise(text, font, wrapWidth, shadow);
  return slot.texture.texture ? &slot.texture : nullptr;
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
