#pragma once
// Fonts and rendered text for one SDL renderer.
//
// A Text widget is set once per (version, pixel size, box, font, alignment, line spacing, shadow) as
// coverage; the drawer tints it with the widget's colour and alpha, so colour fades and unchanged
// text cost nothing (through the SDL renderer the coverage becomes a white texture). The soft drop
// shadow that keeps light text readable is baked in (black stays black under the tint), the same for
// every script. Texts of widgets that stop being drawn are released after a short while.
//
// Glyphs come from the engine's font library, rasterised here with FreeType: the widget's font chain
// first, then the fallback chain for what it lacks, so Arabic, Hebrew and CJK strings render without
// tofu, with the library's advances, so a label appears exactly as it measured itself.
//
// Two kinds of text:
// - Laid out (`wrap` off: every label): already in display order and broken into lines at '\n';
//   drawn as given, never re-wrapped or re-ordered. Runs with combining marks (Arabic harakat,
//   Hebrew points) or scripts whose glyphs interact (Thai, Devanagari) are shaped with HarfBuzz,
//   which places each mark on its letter from the font's anchors; everything else is set glyph after
//   glyph from cached images, so a coin counter that changes every few frames costs no allocation.
// - Plain (`wrap` on: what a native text view shows): in logical order. Each paragraph reads in the
//   direction of its first strong character (the Unicode bidirectional algorithm), is shaped by
//   HarfBuzz where it needs it, and breaks only where the Unicode line-breaking rules allow (between
//   words; between ideographs, and after "、" and "。"). A word wider than the box, or lines taller
//   than it, shrink the text first (to half its size at most); only then is a word broken.
// Bidi controls are invisible. Main thread only.
#include <SDL2/SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/Fonts.h"
#include "engine/Object.h"
#include "engine/Ui.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;
struct hb_font_t;
struct hb_buffer_t;
struct UBiDi;
struct UBreakIterator;

namespace render {

struct TextTexture {
  SDL_Texture* texture = nullptr;      // when drawn through the SDL renderer
  std::vector<std::uint8_t> coverage;  // when drawn through a Raster: (grey, alpha) per pixel
  int width = 0, height = 0;
  int inkHeight = 0;  // the lines themselves; a baked shadow adds a few rows below
  int above = 0;      // rows of ink above the first line's top (tall marks), drawn above the box
  int pixelSize = 0;  // the size the text was set at (smaller than asked when a plain text shrank)
  int askedSize = 0;  // the size the widget asked for
  int lines = 0;
  bool brokeWord = false;  // a plain text had to break a word even at its smallest size

  bool Drawable() const { return texture || !coverage.empty(); }
};

class TextCache {
 public:
  // With `coverageOnly` the cache keeps each text as coverage for a Raster and makes no textures.
  explicit TextCache(SDL_Renderer* renderer, bool coverageOnly = false);
  ~TextCache();
  TextCache(const TextCache&) = delete;
  TextCache& operator=(const TextCache&) = delete;

  // The text of this widget at this pixel size, in a box of `boxWidth` × `boxHeight` pixels (a plain
  // text wraps to the width and shrinks to fit; 0: no box), with or without a drop shadow. Null when
  // there is nothing to draw (empty string, no font).
  const TextTexture* Get(const engine::Text& text, int pixelSize, int boxWidth, int boxHeight, bool shadow);
  // What the last frame drew for this widget (null when it drew nothing), for galleries and tests.
  const TextTexture* Find(const engine::Text& text) const;
  // Releases textures that were not asked for in the last few seconds of frames.
  void EndFrame();

  // How many times a string was rasterised since the cache was made.
  std::uint64_t Rasterisations() const { return rasterisations_; }

 private:
  struct Key {
    std::uint64_t version = 0;
    int pixelSize = 0, boxWidth = 0, boxHeight = 0;
    int alignment = 0;
    float lineSpacing = 1;
    bool shadow = false, wrap = false;
    std::string font;
  };
  struct Slot {
    std::weak_ptr<engine::Object*> owner;  // tells a reused address from the widget we cached
    Key key;
    TextTexture texture;
    std::uint64_t lastUsedFrame = 0;
  };
  // One glyph's image in one face at one size, kept for as long as the cache lives.
  struct Glyph {
    int left = 0, top = 0;  // of the image from the pen on the baseline (top: rows above it)
    int width = 0, height = 0;
    std::vector<std::uint8_t> alpha;
  };
  struct Placed {
    const Glyph* glyph;
    int x, y;  // pen position on the line, and rows the glyph is raised by (a mark)
  };
  struct Line {
    std::size_t first = 0, last = 0;  // into placed_
    int left = 0, width = 0;          // ink box from the pen's start, pixels
  };
  struct Face {
    engine::FontFace file;
    FT_FaceRec_* face = nullptr;
    hb_font_t* shaper = nullptr;
    int size = 0;  // pixel size last set
    bool failed = false;
  };
  struct Metrics {
    int ascent = 0, height = 0, lineSkip = 0;
  };
  // A face and the font chain whose advances it is set with.
  struct FaceOf {
    int face = -1;
    const engine::Font* chain = nullptr;
  };

  Face* OpenFace(int face, int pixelSize);
  int FaceIndex(const engine::FontFace& face);
  FaceOf FaceFor(const engine::Font& chain, char32_t c);
  Metrics MetricsOf(const engine::Font& chain, int pixelSize);
  const Glyph& GlyphImage(int face, int pixelSize, unsigned glyph);

  // Appends the glyphs of `text` (UTF-8, display order) from pen `x`, one after another; returns the
  // pen after them.
  int SetGlyphs(std::string_view text, const engine::Font& chain, int pixelSize, int x);
  // Appends the glyphs of UTF-16 `units[from, to)` shaped by HarfBuzz in one direction, from pen `x`
  // (the glyphs come in display order); returns the pen after them. `exact` keeps the font
  // library's advances (no kerning, no ligatures), as labels measured.
  int Shape(const std::u16string& units, std::size_t from, std::size_t to, bool rightToLeft, bool exact,
            const engine::Font& chain, int pixelSize, int x);
  // The pen advance of logical `units[from, to)` (for line breaking).
  int Measure(const std::u16string& units, std::size_t from, std::size_t to, const engine::Font& chain,
              int pixelSize);

  void LayOutGiven(const engine::Text& text, const engine::Font& chain, int pixelSize);
  // False when a word is wider than `boxWidth` or the lines taller than `boxHeight`; with `force` a
  // word that does not fit is broken.
  bool LayOutPlain(const engine::Text& text, const engine::Font& chain, int pixelSize, int boxWidth,
                   int boxHeight, bool force);
  bool brokeWord_ = false;
  void AddLine(std::size_t first, int pen);
  void Compose(const engine::Text& text, const Metrics& metrics, bool shadow, TextTexture& into);
  void Release(Slot& slot);

  SDL_Renderer* renderer_;
  bool coverageOnly_;
  FT_LibraryRec_* library_ = nullptr;
  hb_buffer_t* buffer_ = nullptr;
  UBiDi* bidi_ = nullptr;
  UBiDi* line_ = nullptr;
  UBreakIterator* lineBreaks_ = nullptr;
  std::vector<const engine::Font*> chains_;
  std::vector<std::pair<const engine::Font*, int>> composedSizes_;  // with their ASCII glyphs made
  std::unordered_map<const engine::Text*, Slot> slots_;
  std::vector<Face> faces_;
  std::unordered_map<std::uint64_t, Glyph> glyphs_;
  std::unordered_map<std::uint64_t, FaceOf> faceOf_;  // (chain, character) → face
  std::vector<Placed> placed_;
  std::vector<Line> lines_;
  std::vector<std::uint8_t> ink_;
  std::u16string units_;
  std::vector<std::int32_t> breaks_;
  std::uint64_t frame_ = 0;
  int fontsGeneration_ = 0;
  std::uint64_t rasterisations_ = 0;
};

}  // namespace render
