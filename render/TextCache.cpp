#include "render/TextCache.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cmath>

#include "engine/Debug.h"
#include "engine/Utf8.h"
#include "render/Sdl.h"

namespace render {
namespace {

// Invisible direction marks. GlyphFor gives them an empty glyph, and ChooseFace leaves them out of
// its count so that a face lacking them is not passed over.
bool IsBidiControl(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// About five seconds at 60 frames per second.
constexpr std::uint64_t kIdleFramesBeforeRelease = 300;
// Slots are examined only on multiples of this count, so an idle one outlives the limit a little:
// last used in frame 0, it survives the sweeps at 120 and 240 and goes at 360.
constexpr std::uint64_t kSweepEveryFrames = 120;

// The drop shadow: this share of the pixel size down, at this opacity.
constexpr float kShadowDrop = 0.06f;
constexpr float kShadowOpacity = 0.35f;

// A plain text shrinks at most to this share of its size before a word is broken.
constexpr float kSmallestShrink = 0.5f;
constexpr float kShrinkStep = 0.92f;

// 0 is left, 1 centre and 2 right; the anchors not named here fall to centre. The vertical part of
// the anchor plays no role in the image.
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

// Characters set one glyph after another without shaping: below the combining marks, Greek to
// Armenian, Hebrew letters, Arabic presentation forms (labels hand Arabic over shaped and in display
// order), punctuation, and the CJK, Hangul and full-width blocks. A run of anything else (combining
// marks, Thai, Devanagari, ...) goes through HarfBuzz.
bool NeedsNoShaping(char32_t cp) {
  return cp < 0x0300 || (cp >= 0x0370 && cp < 0x0590) || (cp >= 0x05D0 && cp <= 0x05EA) ||
         (cp >= 0xFB50 && cp < 0xFE00) || (cp >= 0xFE70 && cp < 0xFF00) || (cp >= 0x2000 && cp < 0x2070) ||
         (cp >= 0x2E80 && cp < 0xA000) || (cp >= 0xAC00 && cp < 0xD7B0) || (cp >= 0xF900 && cp < 0xFB00) ||
         (cp >= 0xFF00 && cp < 0xFFF0) || cp == engine::utf8::kReplacement;
}

bool ComposesFromGlyphs(std::string_view text) {
  for (std::size_t i = 0; i < text.size();)
    if (!NeedsNoShaping(engine::utf8::Next(text, i))) return false;
  return true;
}

// Letters of the scripts written right to left (Hebrew, Arabic, Syriac, Thaana, N'Ko, ..., their
// presentation forms, and the historic ones): a plain text holding one needs the bidi algorithm.
bool IsRightToLeftBlock(char32_t cp) {
  return (cp >= 0x0590 && cp < 0x0900) || (cp >= 0xFB1D && cp < 0xFE00) || (cp >= 0xFE70 && cp < 0xFF00) ||
         (cp >= 0x10800 && cp < 0x11000) || (cp >= 0x1E800 && cp < 0x1F000) || cp == 0x200F;
}

bool HasRightToLeft(std::string_view text) {
  for (std::size_t i = 0; i < text.size();)
    if (IsRightToLeftBlock(engine::utf8::Next(text, i))) return true;
  return false;
}

// What is drawn for a character: NUL and the other C0 controls would draw nothing a reader can see
// (a line break never reaches here; a carriage return is skipped).
char32_t Drawn(char32_t c) {
  if (c == U'\t') return U' ';
  return c < 0x20 && c != U'\r' ? engine::utf8::kReplacement : c;
}

bool IsMark(char32_t c) {
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0;
}

bool IsHangul(char16_t u) {
  return (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0x1100 && u <= 0x11FF) || (u >= 0x3130 && u <= 0x318F);
}

bool IsSpace(char16_t u) {
  return u == u' ' || u == 0x3000 || u == u'\t';
}

// The soft shadow: plain coverage to (grey, alpha) pairs, with a black copy `drop` rows below.
void ShadeCoverage(const std::vector<std::uint8_t>& ink, int w, int h, int drop, std::uint8_t* out) {
  // Same arithmetic as BakeShadow, but source and destination are separate buffers, so no copy of
  // the coverage is needed. `out` must have room for 2 × w × h bytes.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x, out += 2) {
      const std::uint8_t a = ink[static_cast<std::size_t>(y * w + x)];
      // Without a shadow the colour is plain white and the coverage passes through as alpha.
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

int Ceil26(long v) {
  return static_cast<int>((v + 63) >> 6);
}

}  // namespace

TextCache::TextCache(SDL_Renderer* renderer, bool coverageOnly)
    : renderer_(renderer), coverageOnly_(coverageOnly) {
  if (FT_Init_FreeType(&library_) != 0) {
    library_ = nullptr;
    engine::Debug::LogError("render: FreeType could not start; no text is drawn");
  }
  buffer_ = hb_buffer_create();
  bidi_ = ubidi_open();
  line_ = ubidi_open();
}

TextCache::~TextCache() {
  for (auto& [text, slot] : slots_)
    Release(slot);
  for (Face& f : faces_) {
    if (f.shaper) hb_font_destroy(f.shaper);
    if (f.face) FT_Done_Face(f.face);
  }
  if (lineBreaks_) ubrk_close(lineBreaks_);
  if (line_) ubidi_close(line_);
  if (bidi_) ubidi_close(bidi_);
  hb_buffer_destroy(buffer_);
  if (library_) FT_Done_FreeType(library_);
}

void TextCache::Release(Slot& slot) {
  if (slot.texture.texture) sdl::SDL_DestroyTexture(slot.texture.texture);
  // The coverage buffer keeps its capacity for the slot's next text.
  slot.texture.texture = nullptr;
  slot.texture.coverage.clear();
  slot.texture.width = slot.texture.height = slot.texture.inkHeight = slot.texture.above = 0;
}

// [SECTION] Faces and glyphs

int TextCache::FaceIndex(const engine::FontFace& face) {
  for (std::size_t i = 0; i < faces_.size(); ++i)
    if (faces_[i].file.index == face.index && faces_[i].file.path == face.path) return static_cast<int>(i);
  faces_.push_back({face});
  return static_cast<int>(faces_.size() - 1);
}

TextCache::Face* TextCache::OpenFace(int index, int pixelSize) {
  Face& f = faces_[static_cast<std::size_t>(index)];
  if (f.failed) return nullptr;
  if (!f.face) {
    if (!library_ || FT_New_Face(library_, f.file.path.c_str(), f.file.index, &f.face) != 0) {
      // Said once per face: a missing font package should not flood the console every frame.
      f.face = nullptr;
      f.failed = true;
      engine::Debug::LogWarning("render: cannot open font " + f.file.path.string());
      return nullptr;
    }
    f.shaper = hb_ft_font_create_referenced(f.face);
    hb_ft_font_set_load_flags(f.shaper, FT_LOAD_TARGET_LIGHT);
  }
  if (f.size != pixelSize) {
    if (FT_Set_Pixel_Sizes(f.face, 0, static_cast<FT_UInt>(pixelSize)) != 0) return nullptr;
    hb_ft_font_changed(f.shaper);
    f.size = pixelSize;
  }
  return &f;
}

TextCache::FaceOf TextCache::FaceFor(const engine::Font& chain, char32_t c) {
  const auto chainIndex =
      static_cast<std::uint64_t>(std::find(chains_.begin(), chains_.end(), &chain) - chains_.begin());
  if (chainIndex == chains_.size()) chains_.push_back(&chain);
  const std::uint64_t key = chainIndex << 32 | c;
  if (auto it = faceOf_.find(key); it != faceOf_.end()) return it->second;
  // The face the font chain draws the character with, else the fallback chain's of its weight (a
  // bold text stays bold in CJK); a character no face has is the chain's first face's missing-glyph
  // box.
  const engine::Font* owner = &chain;
  int index = chain.FaceFor(c);
  if (index < 0) {
    owner = &engine::Fonts::FallbackFor(chain);
    index = owner->FaceFor(c);
  }
  if (index < 0) {
    owner = &chain;
    index = 0;
  }
  FaceOf found;
  if (!owner->Faces().empty()) found = {FaceIndex(owner->Faces()[static_cast<std::size_t>(index)]), owner};
  faceOf_.emplace(key, found);
  return found;
}

TextCache::Metrics TextCache::MetricsOf(const engine::Font& chain, int pixelSize) {
  // The first face's, as labels measure their line height with it.
  for (const engine::Font* font : {&chain, &engine::Fonts::Default()}) {
    if (font->Faces().empty()) continue;
    Face* f = OpenFace(FaceIndex(font->Faces().front()), pixelSize);
    if (!f) continue;
    const FT_Size_Metrics& m = f->face->size->metrics;
    const int ascent = Ceil26(m.ascender), descent = Ceil26(-m.descender);
    return {ascent, ascent + descent, Ceil26(m.height)};
  }
  return {pixelSize, pixelSize, pixelSize};
}

const TextCache::Glyph& TextCache::GlyphImage(int face, int pixelSize, unsigned glyph) {
  const std::uint64_t key =
      static_cast<std::uint64_t>(face) << 48 |
      static_cast<std::uint64_t>(static_cast<std::uint32_t>(pixelSize) & 0xFFFFFF) << 24 | (glyph & 0xFFFFFF);
  auto [it, inserted] = glyphs_.try_emplace(key);
  Glyph& g = it->second;
  if (!inserted) return g;
  Face* f = OpenFace(face, pixelSize);
  if (!f || FT_Load_Glyph(f->face, glyph, FT_LOAD_TARGET_LIGHT) != 0 ||
      FT_Render_Glyph(f->face->glyph, FT_RENDER_MODE_NORMAL) != 0)
    return g;
  const FT_GlyphSlot slot = f->face->glyph;
  const FT_Bitmap& bitmap = slot->bitmap;
  g.left = slot->bitmap_left;
  g.top = slot->bitmap_top;
  g.width = static_cast<int>(bitmap.width);
  g.height = static_cast<int>(bitmap.rows);
  g.alpha.resize(static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height));
  for (int y = 0; y < g.height; ++y)
    std::copy_n(bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch, g.width,
                g.alpha.begin() + static_cast<std::ptrdiff_t>(y) * g.width);
  return g;
}

// [SECTION] Setting glyphs

int TextCache::SetGlyphs(std::string_view text, const engine::Font& chain, int pixelSize, int x) {
  // Printable ASCII comes as a set the first time a font and size are used, so a counter's next
  // digit costs no allocation in the middle of play.
  if (std::find(composedSizes_.begin(), composedSizes_.end(), std::pair{&chain, pixelSize}) ==
      composedSizes_.end()) {
    composedSizes_.emplace_back(&chain, pixelSize);
    const std::size_t mark = placed_.size();
    static constexpr std::string_view kAscii =
        " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
    SetGlyphs(kAscii, chain, pixelSize, 0);
    placed_.resize(mark);
  }
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = Drawn(engine::utf8::Next(text, i));
    if (IsBidiControl(c) || c == U'\r') continue;
    const FaceOf of = FaceFor(chain, c);
    Face* f = of.face >= 0 ? OpenFace(of.face, pixelSize) : nullptr;
    if (!f) continue;
    placed_.push_back({&GlyphImage(of.face, pixelSize, FT_Get_Char_Index(f->face, c)), x, 0});
    // Pen advances are the font library's, which labels measured the text with.
    x += of.chain->Advance(c, pixelSize);
  }
  return x;
}

int TextCache::Shape(const std::u16string& units, std::size_t from, std::size_t to, bool rightToLeft,
                     bool exact, const engine::Font& chain, int pixelSize, int x) {
  // Runs of one face and one script: a mark stays with its letter's face when that face has it,
  // and characters of no script of their own (spaces, digits, marks) join the run they are in.
  struct Run {
    std::size_t from, to;
    int face;
    hb_script_t script;
  };
  std::vector<Run> runs;
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  for (std::size_t i = from; i < to;) {
    const std::size_t start = i;
    UChar32 c = 0;
    U16_NEXT(units.data(), i, to, c);
    if (IsBidiControl(static_cast<char32_t>(c)) || c == U'\r') {
      if (!runs.empty()) runs.back().to = i;
      continue;
    }
    const char32_t drawn = Drawn(static_cast<char32_t>(c));
    int face = FaceFor(chain, drawn).face;
    const hb_script_t script = hb_unicode_script(unicode, drawn);
    const bool common = script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED;
    if (!runs.empty()) {
      Run& last = runs.back();
      Face* current = last.face >= 0 ? OpenFace(last.face, pixelSize) : nullptr;
      if (IsMark(drawn) && current && FT_Get_Char_Index(current->face, drawn) != 0) face = last.face;
      if (face == last.face && (common || script == last.script || last.script == HB_SCRIPT_COMMON)) {
        if (!common) last.script = script;
        last.to = i;
        continue;
      }
    }
    runs.push_back({start, i, face, common ? HB_SCRIPT_COMMON : script});
  }
  // Words of a right-to-left run read from the right: its last run is drawn first.
  if (rightToLeft) std::reverse(runs.begin(), runs.end());
  static const hb_feature_t kExact[] = {{HB_TAG('k', 'e', 'r', 'n'), 0, 0, ~0u},
                                        {HB_TAG('l', 'i', 'g', 'a'), 0, 0, ~0u},
                                        {HB_TAG('c', 'l', 'i', 'g'), 0, 0, ~0u}};
  for (const Run& run : runs) {
    Face* f = run.face >= 0 ? OpenFace(run.face, pixelSize) : nullptr;
    if (!f) continue;
    hb_buffer_clear_contents(buffer_);
    hb_buffer_add_utf16(buffer_, reinterpret_cast<const std::uint16_t*>(units.data()),
                        static_cast<int>(units.size()), static_cast<unsigned>(run.from),
                        static_cast<int>(run.to - run.from));
    hb_buffer_set_direction(buffer_, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    if (run.script != HB_SCRIPT_COMMON) hb_buffer_set_script(buffer_, run.script);
    hb_buffer_guess_segment_properties(buffer_);
    hb_shape(f->shaper, buffer_, exact ? kExact : nullptr, exact ? 3 : 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer_, &count);
    const hb_glyph_position_t* position = hb_buffer_get_glyph_positions(buffer_, &count);
    for (unsigned k = 0; k < count; ++k) {
      const hb_glyph_position_t& p = position[k];
      placed_.push_back({&GlyphImage(run.face, pixelSize, info[k].codepoint), x + ((p.x_offset + 32) >> 6),
                         (p.y_offset + 32) >> 6});
      if (exact && p.x_advance != 0) {
        // The font library's advance of the character, which the label measured with.
        UChar32 c = 0;
        const auto cluster = static_cast<int32_t>(info[k].cluster);
        U16_GET(units.data(), 0, cluster, static_cast<int32_t>(units.size()), c);
        const char32_t drawn = Drawn(static_cast<char32_t>(c));
        x += FaceFor(chain, drawn).chain->Advance(drawn, pixelSize);
      } else {
        // Whole pixels per glyph, as the font library rounds its advances.
        x += (p.x_advance + 32) >> 6;
      }
    }
  }
  return x;
}

int TextCache::Measure(const std::u16string& units, std::size_t from, std::size_t to,
                       const engine::Font& chain, int pixelSize) {
  const std::size_t mark = placed_.size();
  const int width = Shape(units, from, to, false, false, chain, pixelSize, 0);
  placed_.resize(mark);
  return width;
}

void TextCache::AddLine(std::size_t first, int pen) {
  Line line{first, placed_.size(), 0, 0};
  int left = 0, right = 0;
  for (std::size_t k = first; k < placed_.size(); ++k) {
    const Placed& p = placed_[k];
    left = std::min(left, p.x + p.glyph->left);
    right = std::max(right, p.x + p.glyph->left + p.glyph->width);
  }
  line.left = left;
  line.width = std::max(right, pen) - left;
  lines_.push_back(line);
}

// [SECTION] Lines

void TextCache::LayOutGiven(const engine::Text& text, const engine::Font& chain, int pixelSize) {
  const std::string_view all = text.text;
  for (std::size_t start = 0; start <= all.size();) {
    std::size_t end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    const std::string_view line = all.substr(start, end - start);
    const std::size_t first = placed_.size();
    int pen = 0;
    if (ComposesFromGlyphs(line)) {
      pen = SetGlyphs(line, chain, pixelSize, 0);
    } else {
      engine::utf8::ToUtf16(line, units_);
      pen = Shape(units_, 0, units_.size(), false, true, chain, pixelSize, 0);
    }
    AddLine(first, pen);
    start = end + 1;
  }
}

bool TextCache::LayOutPlain(const engine::Text& text, const engine::Font& chain, int pixelSize, int boxWidth,
                            int boxHeight, bool force) {
  lines_.clear();
  placed_.clear();
  bool fits = true;
  if (!lineBreaks_) {
    UErrorCode status = U_ZERO_ERROR;
    lineBreaks_ = ubrk_open(UBRK_LINE, "", nullptr, 0, &status);
    if (U_FAILURE(status)) lineBreaks_ = nullptr;
  }
  // One line of the paragraph in units_[from, to), in display order.
  const auto emit = [&](std::size_t from, std::size_t to) {
    while (to > from && IsSpace(units_[to - 1]))
      --to;
    const std::size_t first = placed_.size();
    int pen = 0;
    UErrorCode status = U_ZERO_ERROR;
    ubidi_setLine(bidi_, static_cast<int32_t>(from), static_cast<int32_t>(to), line_, &status);
    const int32_t runs = U_SUCCESS(status) ? ubidi_countRuns(line_, &status) : 0;
    for (int32_t r = 0; U_SUCCESS(status) && r < runs; ++r) {
      int32_t start = 0, length = 0;
      const UBiDiDirection direction = ubidi_getVisualRun(line_, r, &start, &length);
      pen = Shape(units_, from + static_cast<std::size_t>(start),
                  from + static_cast<std::size_t>(start + length), direction == UBIDI_RTL, false, chain,
                  pixelSize, pen);
    }
    if (U_FAILURE(status)) pen = Shape(units_, from, to, false, false, chain, pixelSize, 0);
    AddLine(first, pen);
  };
  const std::string_view all = text.text;
  for (std::size_t start = 0; start <= all.size();) {
    std::size_t end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    engine::utf8::ToUtf16(all.substr(start, end - start), units_);
    start = end + 1;
    if (!units_.empty() && units_.back() == u'\r') units_.pop_back();
    const auto n = static_cast<int32_t>(units_.size());
    UErrorCode status = U_ZERO_ERROR;
    ubidi_setPara(bidi_, reinterpret_cast<const UChar*>(units_.data()), n, UBIDI_DEFAULT_LTR, nullptr,
                  &status);
    if (U_FAILURE(status) || n == 0) {
      AddLine(placed_.size(), 0);
      continue;
    }
    // Where the line-breaking rules allow a break.
    breaks_.clear();
    if (lineBreaks_) {
      status = U_ZERO_ERROR;
      ubrk_setText(lineBreaks_, reinterpret_cast<const UChar*>(units_.data()), n, &status);
      for (int32_t b = ubrk_first(lineBreaks_); U_SUCCESS(status) && b != UBRK_DONE;
           b = ubrk_next(lineBreaks_))
        // Korean breaks between words, at its spaces, not between any two syllables of a word.
        if (b > 0 && !(b < n && IsHangul(units_[b - 1]) && IsHangul(units_[b]))) breaks_.push_back(b);
    }
    if (breaks_.empty() || breaks_.back() != n) breaks_.push_back(n);
    std::size_t lineStart = 0;
    int lineWidth = 0;
    std::size_t segmentStart = 0;
    for (const std::int32_t b : breaks_) {
      const auto segmentEnd = static_cast<std::size_t>(b);
      std::size_t inked = segmentEnd;
      while (inked > segmentStart && IsSpace(units_[inked - 1]))
        --inked;
      const int ink = Measure(units_, segmentStart, inked, chain, pixelSize);
      const int whole =
          inked == segmentEnd ? ink : Measure(units_, segmentStart, segmentEnd, chain, pixelSize);
      if (boxWidth > 0 && lineStart < segmentStart && lineWidth + ink > boxWidth) {
        emit(lineStart, segmentStart);
        lineStart = segmentStart;
        lineWidth = 0;
      }
      if (boxWidth > 0 && ink > boxWidth) {
        fits = false;
        if (force) {
          brokeWord_ = true;
          // The word alone is too wide even at the smallest size: it breaks where it must, never
          // between a letter and its marks.
          std::size_t piece = segmentStart;
          for (std::size_t i = segmentStart; i < inked;) {
            std::size_t next = i;
            UChar32 c = 0;
            U16_NEXT(units_.data(), next, inked, c);
            while (next < inked) {
              std::size_t after = next;
              UChar32 m = 0;
              U16_NEXT(units_.data(), after, inked, m);
              if (!IsMark(static_cast<char32_t>(m))) break;
              next = after;
            }
            if (i > piece && Measure(units_, piece, next, chain, pixelSize) > boxWidth) {
              emit(piece, i);
              piece = i;
            }
            i = next;
          }
          lineStart = piece;
          lineWidth = Measure(units_, piece, segmentEnd, chain, pixelSize);
          segmentStart = segmentEnd;
          continue;
        }
      }
      lineWidth += whole;
      segmentStart = segmentEnd;
    }
    emit(lineStart, units_.size());
  }
  const Metrics metrics = MetricsOf(chain, pixelSize);
  const float lines =
      static_cast<float>(lines_.size() - 1) * std::round(metrics.lineSkip * text.lineSpacing) +
      static_cast<float>(metrics.height);
  if (boxHeight > 0 && lines > static_cast<float>(boxHeight)) fits = false;
  return fits;
}

// [SECTION] Composing

void TextCache::Compose(const engine::Text& text, const Metrics& metrics, bool shadow, TextTexture& into) {
  int width = 0;
  for (const Line& line : lines_)
    width = std::max(width, line.width);
  const int advance = std::max(1, static_cast<int>(std::lround(metrics.lineSkip * text.lineSpacing)));
  const int inkHeight = advance * static_cast<int>(lines_.size() - 1) + metrics.height;
  const int drop = shadow ? std::max(1, static_cast<int>(std::lround(metrics.height * kShadowDrop))) : 0;
  // Marks stacked above a tall letter may reach above the line; the picture grows to hold them.
  int above = 0, below = inkHeight;
  for (std::size_t n = 0; n < lines_.size(); ++n)
    for (std::size_t k = lines_[n].first; k < lines_[n].last; ++k) {
      const Placed& p = placed_[k];
      if (p.glyph->height == 0) continue;
      const int row = advance * static_cast<int>(n) + metrics.ascent - p.glyph->top - p.y;
      above = std::max(above, -row);
      below = std::max(below, row + p.glyph->height);
    }
  const int height = above + below + drop;
  ++rasterisations_;
  if (width <= 0 || height <= 0) return;

  ink_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  const int align = HorizontalAlignment(text.alignment);
  for (std::size_t n = 0; n < lines_.size(); ++n) {
    const Line& line = lines_[n];
    const int start = (align == 0   ? 0
                       : align == 1 ? (width - line.width) / 2
                                    : width - line.width) -
                      line.left;
    const int baseline = above + advance * static_cast<int>(n) + metrics.ascent;
    for (std::size_t k = line.first; k < line.last; ++k) {
      const Placed& p = placed_[k];
      const Glyph& g = *p.glyph;
      const int x0 = start + p.x + g.left, y0 = baseline - g.top - p.y;
      for (int y = std::max(0, -y0); y < g.height && y0 + y < height; ++y) {
        const std::uint8_t* src = g.alpha.data() + static_cast<std::ptrdiff_t>(y) * g.width;
        std::uint8_t* dst = ink_.data() + static_cast<std::ptrdiff_t>(y0 + y) * width;
        for (int x = std::max(0, -x0); x < g.width && x0 + x < width; ++x)
          dst[x0 + x] = std::max(dst[x0 + x], src[x]);
      }
    }
  }
  into.coverage.resize(ink_.size() * 2);
  ShadeCoverage(ink_, width, height, drop, into.coverage.data());
  into.width = width;
  into.height = height;
  into.inkHeight = inkHeight;
  into.above = above;
  if (coverageOnly_) return;
  // Through the SDL renderer: a white texture whose alpha is the coverage, and grey the shadow.
  std::vector<Uint32> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const Uint32 grey = into.coverage[i * 2], alpha = into.coverage[i * 2 + 1];
    pixels[i] = alpha << 24 | grey << 16 | grey << 8 | grey;  // ARGB8888
  }
  into.coverage.clear();
  into.texture =
      sdl::SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, width, height);
  if (!into.texture) return;
  sdl::SDL_UpdateTexture(into.texture, nullptr, pixels.data(), width * 4);
  sdl::SDL_SetTextureBlendMode(into.texture, SDL_BLENDMODE_BLEND);
}

const TextTexture* TextCache::Get(const engine::Text& text, int pixelSize, int boxWidth, int boxHeight,
                                  bool shadow) {
  if (text.text.empty() || pixelSize <= 0) return nullptr;
  auto [it, inserted] = slots_.try_emplace(&text);
  Slot& slot = it->second;
  const std::shared_ptr<engine::Object*>& token = text.Token();
  const bool sameOwner =
      !slot.owner.owner_before(token) && !token.owner_before(slot.owner) && !slot.owner.expired();
  const Key& k = slot.key;
  const bool fresh = !inserted && sameOwner && k.version == text.version && k.pixelSize == pixelSize &&
                     k.boxWidth == boxWidth && k.boxHeight == boxHeight && k.wrap == text.wrap &&
                     k.alignment == static_cast<int>(text.alignment) && k.lineSpacing == text.lineSpacing &&
                     k.shadow == shadow && k.font == text.font;
  slot.lastUsedFrame = frame_;
  if (fresh) return slot.texture.Drawable() ? &slot.texture : nullptr;

  Release(slot);
  slot.owner = token;
  // Field by field, so the font name reuses the key's string.
  Key& key = slot.key;
  key.version = text.version;
  key.pixelSize = pixelSize;
  key.boxWidth = boxWidth;
  key.boxHeight = boxHeight;
  key.wrap = text.wrap;
  key.alignment = static_cast<int>(text.alignment);
  key.lineSpacing = text.lineSpacing;
  key.shadow = shadow;
  key.font = text.font;

  const engine::Font& chain = engine::Fonts::Find(text.font);
  if (fontsGeneration_ != engine::Fonts::Generation()) {
    // A chain changed its faces (another language's CJK forms, a script that joined).
    fontsGeneration_ = engine::Fonts::Generation();
    faceOf_.clear();
  }
  lines_.clear();
  placed_.clear();
  brokeWord_ = false;
  int size = pixelSize;
  if (!text.wrap || boxWidth <= 0) {
    LayOutGiven(text, chain, size);
  } else {
    // A plain text in scripts set glyph by glyph that fits its box needs neither the bidi algorithm
    // nor a line break: it is set as given, which allocates nothing once its glyphs exist.
    bool simple = ComposesFromGlyphs(text.text) && !HasRightToLeft(text.text);
    if (simple) {
      LayOutGiven(text, chain, size);
      const Metrics metrics = MetricsOf(chain, size);
      const int tall = static_cast<int>(lines_.size() - 1) *
                           static_cast<int>(std::lround(metrics.lineSkip * text.lineSpacing)) +
                       metrics.height;
      for (const Line& line : lines_)
        simple = simple && line.width <= boxWidth + 1;
      simple = simple && (boxHeight <= 0 || tall <= boxHeight);
    }
    if (!simple) {
      // Shrink before breaking a word.
      const int smallest = std::max(1, static_cast<int>(std::floor(pixelSize * kSmallestShrink)));
      bool fits = LayOutPlain(text, chain, size, boxWidth, boxHeight, false);
      while (!fits && size > smallest) {
        size = std::max(smallest, std::min(size - 1, static_cast<int>(std::floor(size * kShrinkStep))));
        fits = LayOutPlain(text, chain, size, boxWidth, boxHeight, false);
      }
      if (!fits) LayOutPlain(text, chain, size, boxWidth, boxHeight, true);
    }
  }
  slot.texture.pixelSize = size;
  slot.texture.askedSize = pixelSize;
  slot.texture.lines = static_cast<int>(lines_.size());
  slot.texture.brokeWord = brokeWord_;
  Compose(text, MetricsOf(chain, size), shadow, slot.texture);
  return slot.texture.Drawable() ? &slot.texture : nullptr;
}

const TextTexture* TextCache::Find(const engine::Text& text) const {
  const auto it = slots_.find(&text);
  // Drawn in the last frame: EndFrame has counted it since.
  if (it == slots_.end() || it->second.lastUsedFrame + 1 != frame_ || it->second.owner.expired())
    return nullptr;
  return it->second.texture.Drawable() ? &it->second.texture : nullptr;
}

// Call once per frame. Only slots are swept; glyphs and open fonts stay for the life of the cache.
void TextCache::EndFrame() {
  ++frame_;
  if (frame_ % kSweepEveryFrames != 0) return;
  for (auto it = slots_.begin(); it != slots_.end();) {
    // Slots of destroyed widgets go at the first sweep, whatever their age.
    if (it->second.owner.expired() || it->second.lastUsedFrame + kIdleFramesBeforeRelease < frame_) {
      Release(it->second);
      // erase returns the following entry, so the iterator is advanced only in the other branch.
      it = slots_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace render
