#pragma once
// Fonts and rendered text for one SDL renderer.
//
// A Text widget is rasterised once per (version, pixel size, wrap width, font, alignment, line
// spacing, shadow) into a white texture; the drawer tints it with the widget's colour and alpha, so
// colour fades and unchanged text cost nothing. The soft drop shadow that keeps light text readable
// is baked into the same texture (black stays black under the tint), so a text is one copy a frame. Textures
// of widgets that stop being drawn are released after a short while. Faces come from the engine's font
// library: the widget's font first, then the fallback font for what it lacks, so Arabic, Hebrew and
// CJK strings render without tofu. Texts are broken only at '\n' unless the widget asks for wrapping
// (labels never do: they lay their lines out themselves); bidi marks are invisible.
//
// Drawn through a Raster, texts are kept as coverage instead of textures, and a text in a script
// that needs no shaping (Latin, Greek, Cyrillic, CJK, Arabic presentation forms as labels hand them
// over) is set from cached glyph images, at the font library's advances, into its slot's own
// buffer: a coin counter that changes every few frames then costs no heap allocation once its
// glyphs and buffer exist. Other scripts go through
// SDL_ttf's line renderer, which shapes them. Main thread only.
#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/Fonts.h"
#include "engine/Object.h"
#include "engine/Ui.h"

namespace render {

struct TextTexture {
  SDL_Texture* texture = nullptr;      // when drawn through the SDL renderer
  std::vector<std::uint8_t> coverage;  // when drawn through a Raster: (grey, alpha) per pixel
  int width = 0, height = 0;
  int inkHeight = 0;  // the lines themselves; a baked shadow adds a few rows below

  bool Drawable() const { return texture || !coverage.empty(); }
};

class TextCache {
 public:
  // With `coverageOnly` the cache keeps each text as coverage for a Raster and makes no textures.
  explicit TextCache(SDL_Renderer* renderer, bool coverageOnly = false);
  ~TextCache();
  TextCache(const TextCache&) = delete;
  TextCache& operator=(const TextCache&) = delete;

  // The texture for this widget at this pixel size, wrapped to `wrapWidth` pixels (0: no wrapping),
  // with or without a drop shadow. Null when there is nothing to draw (empty string, no font).
  const TextTexture* Get(const engine::Text& text, int pixelSize, int wrapWidth, bool shadow);
  // Releases textures that were not asked for in the last few seconds of frames.
  void EndFrame();

  // How many times a string was rasterised since the cache was made.
  std::uint64_t Rasterisations() const { return rasterisations_; }

 private:
  struct Key {
    std::uint64_t version = 0;
    int pixelSize = 0, wrapWidth = 0;
    int alignment = 0;
    float lineSpacing = 1;
    bool shadow = false;
    std::string font;
  };
  struct Slot {
    std::weak_ptr<engine::Object*> owner;  // tells a reused address from the widget we cached
    Key key;
    TextTexture texture;
    std::uint64_t lastUsedFrame = 0;
  };

  // One character's image in one face at one size, kept for as long as the cache lives.
  struct Glyph {
    int offset = 0;  // of the image's left column from the pen position
    int advance = 0;
    int width = 0, height = 0;
    std::vector<std::uint8_t> alpha;
  };
  struct Line {
    std::size_t from, to;  // bytes of the text
    int left, width;       // ink box from the pen's start, pixels
  };

  TTF_Font* Font(int face, int pixelSize);
  int ChooseFace(const engine::Text& text, int pixelSize);
  TextTexture Rasterise(const engine::Text& text, TTF_Font* font, int wrapWidth, bool shadow);
  Glyph& GlyphFor(int face, int pixelSize, TTF_Font* font, char32_t codepoint);
  // The glyph as the font chain draws it, with the font library's advance; bidi controls are
  // invisible and take no room.
  const Glyph& GlyphFor(const engine::Font& chain, int pixelSize, char32_t codepoint);
  int FaceIndex(const engine::FontFace& face);
  // Sets the text glyph by glyph into `into`'s coverage, reusing its buffer.
  void Compose(const engine::Text& text, int face, int pixelSize, TTF_Font* font, int wrapWidth, bool shadow,
               TextTexture& into);
  void Release(Slot& slot);

  SDL_Renderer* renderer_;
  bool coverageOnly_;
  bool ttfReady_ = false;
  std::unordered_map<const engine::Text*, Slot> slots_;
  struct OpenFont {
    int face, pixelSize;
    TTF_Font* font;
  };
  std::vector<OpenFont> fonts_;
  std::vector<engine::FontFace> faces_;
  std::vector<bool> missingFace_;
  std::vector<int> chain_;
  std::unordered_map<std::uint64_t, Glyph> glyphs_;
  std::vector<std::pair<int, int>> composedSizes_;  // (face, pixel size) with their ASCII glyphs made
  std::vector<Line> lines_;
  std::vector<std::uint8_t> ink_;
  std::uint64_t frame_ = 0;
  std::uint64_t rasterisations_ = 0;
};

}  // namespace render
