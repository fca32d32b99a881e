/*
 * Measures characters through named chains of FreeType faces and keeps the process-wide list of
 * fonts. A measurement goes from MetricsOf through FaceFor, which picks the first face holding the
 * character, to OpenFace, which opens files on first use. Results are cached in the font, so a
 * change to its chain must also drop the entries it makes stale. SetHanVariant and RequireScript
 * change the two fallback chains and bump the generation, which lets outside caches notice. The
 * caches are filled from const methods without a lock.
 */
#include "engine/Fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cctype>

#include "engine/Debug.h"

namespace engine {
namespace {

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr const char* kNoto = "/usr/share/fonts/truetype/noto/";
constexpr const char* kWenQuanYi = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
constexpr const char* kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr const char* kNotoCjkBold = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc";

// Faces of the Noto CJK collections: one character has a Japanese, a Korean, a simplified and a
// traditional Chinese form, and a reader of each expects their own.
struct HanFace {
  std::string_view prefix;  // of the BCP 47 tag
  int index;
};
// SetHanVariant takes the first match, so the bare "zh" must stay last: placed earlier, it would
// also catch "zh-TW" and give it face 2 instead of 3.
constexpr std::array<HanFace, 7> kHanFaces{{
    {"ja", 0},
    {"ko", 1},
    {"zh-TW", 3},
    {"zh-HK", 4},
    {"zh-MO", 4},
    {"zh-Hant", 3},
    {"zh", 2},
}};

struct ScriptFace {
  std::string_view script;  // ISO 15924
  const char* file;         // under the Noto folder
};
constexpr std::array<ScriptFace, 2> kScriptFaces{{
    {"Thai", "NotoSansThai-Regular.ttf"},
    {"Deva", "NotoSansDevanagari-Regular.ttf"},
}};

// Starts FreeType on the first call only. A failure is remembered as null and logged once, and
// OpenFace then treats every face as one that cannot be opened.
FT_Library Library() {
  static FT_Library library = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) {
      Debug::LogError("Fonts: FreeType could not start; text cannot be measured");
      return static_cast<FT_Library>(nullptr);
    }
    return l;
  }();
  return library;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter because std::tolower is undefined for negative values, which a plain
           // char can hold for bytes outside ASCII.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
  return std::search(text.begin(), text.end(), part.begin(), part.end(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         }) != text.end();
}

// The plain pointers refer to fonts owned by the vector. Each font is allocated separately, so
// these pointers, and the references handed to callers, stay valid when Register grows the vector.
struct Library_ {
  std::vector<std::unique_ptr<Font>> fonts;
  Font* defaultFont = nullptr;
  Font* defaultBold = nullptr;
  Font* regular = nullptr;
  Font* bold = nullptr;
  int generation = 0;
};

Library_& Fonts_() {
  static Library_ lib = [] {
    Library_ l;
    const std::string noto = kNoto;
    l.fonts.push_back(
        std::make_unique<Font>(std::string(Fonts::kRegular), std::vector<FontFace>{{kDejaVu, 0}}));
    l.regular = l.fonts.back().get();
    l.fonts.push_back(
        std::make_unique<Font>(std::string(Fonts::kBold), std::vector<FontFace>{{kDejaVuBold, 0}}));
    l.bold = l.fonts.back().get();
    // WenQuanYi stays behind Noto CJK for a machine without the Noto collections.
    l.fonts.push_back(std::make_unique<Font>(std::string(Fonts::kDefault),
                                             std::vector<FontFace>{{kDejaVu, 0},
                                                                   {noto + "NotoSansArabic-Regular.ttf", 0},
                                                                   {noto + "NotoSansHebrew-Regular.ttf", 0},
                                                                   {kNotoCjk, 0},
                                                                   {kWenQuanYi, 0}}));
    l.defaultFont = l.fonts.back().get();
    l.fonts.push_back(std::make_unique<Font>(std::string(Fonts::kDefaultBold),
                                             std::vector<FontFace>{{kDejaVuBold, 0},
                                                                   {noto + "NotoSansArabic-Bold.ttf", 0},
                                                                   {noto + "NotoSansHebrew-Bold.ttf", 0},
                                                                   {kNotoCjkBold, 0},
                                                                   {kWenQuanYi, 0}}));
    l.defaultBold = l.fonts.back().get();
    return l;
  }();
  return lib;
}

}  // namespace

// [SECTION] Font

struct Font::Face {
  FT_Face face = nullptr;
  int size = 0;  // pixel size last set
  // Stays set after a failed open, so the file is neither tried nor logged again on later lookups.
  bool failed = false;
  ~Face() {
    if (face) FT_Done_Face(face);
  }
  // One FreeType face serves all sizes, so the size has to be set before each load; remembering
  // the last one skips the call when it has not changed.
  bool SetSize(int px) {
    if (!face) return false;
    if (size == px) return true;
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(px)) != 0) return false;
    size = px;
    return true;
  }
};

Font::Font(std::string name, std::vector<FontFace> faces)
    : name_(std::move(name)), faces_(std::move(faces)) {}
// Defaulted here rather than in the header because destroying the open faces needs the complete
// Face type.
Font::~Font() = default;

Font::Face* Font::OpenFace(std::size_t index) const {
  // The slots run parallel to the chain and are extended here, so a face appended by AddFace gets
  // its slot on the next lookup.
  if (open_.size() < faces_.size()) open_.resize(faces_.size());
  auto& slot = open_[index];
  if (!slot) {
    slot = std::make_unique<Face>();
    FT_Library library = Library();
    if (!library || FT_New_Face(library, faces_[index].path.c_str(), faces_[index].index, &slot->face) != 0) {
      slot->face = nullptr;
      slot->failed = true;
      Debug::LogWarning("Fonts: cannot open " + faces_[index].path.string() + " for font \"" + name_ +
                        "\"; its characters fall back");
    }
  }
  return slot->failed ? nullptr : slot.get();
}

// Walks the chain in order and opens faces only until one has the character. A miss is cached as
// -1, so an unsupported character does not search the whole chain every time.
int Font::FaceFor(char32_t c) const {
  if (auto it = faceOf_.find(c); it != faceOf_.end()) return it->second;
  int found = -1;
  for (std::size_t i = 0; i < faces_.size() && found < 0; ++i)
    if (Face* f = OpenFace(i); f && FT_Get_Char_Index(f->face, c) != 0) found = static_cast<int>(i);
  faceOf_.emplace(c, found);
  return found;
}

const Font::Metrics& Font::MetricsOf(char32_t c, int size) const {
  // Size in the upper 32 bits, character in the lower: U+0041 at 42 px becomes 0x2A00000041.
  const std::uint64_t key = static_cast<std::uint64_t>(static_cast<std::uint32_t>(size)) << 32 | c;
  // The entry starts out as zeros and stays so when there is no face, the size is not positive or
  // the glyph fails to load, so failures are cached too.
  auto [it, inserted] = metrics_.try_emplace(key);
  if (!inserted) return it->second;
  const int faceIndex = FaceFor(c);
  Face* f = faceIndex >= 0 ? OpenFace(static_cast<std::size_t>(faceIndex)) : nullptr;
  if (f && size > 0 && f->SetSize(size) && FT_Load_Char(f->face, c, FT_LOAD_TARGET_LIGHT) == 0) {
    const FT_GlyphSlot g = f->face->glyph;
    // FreeType measures in 1/64 pixel. The advance is rounded to the nearest pixel (685 + 32 =
    // 717, giving 11), while the height is rounded up so that no ink is cut off (641 + 63 = 704,
    // giving 11).
    it->second.advance = static_cast<int>((g->advance.x + 32) >> 6);
    it->second.height = static_cast<int>((g->metrics.height + 63) >> 6);
  }
  return it->second;
}

int Font::Advance(char32_t c, int size) const {
  return MetricsOf(c, size).advance;
}

int Font::GlyphHeight(char32_t c, int size) const {
  return MetricsOf(c, size).height;
}

float Font::LineHeight() const {
  // Negative means not measured yet. Zero is stored before the search, so a font with no usable
  // face answers 0 from then on without searching again.
  if (lineHeight_ >= 0) return lineHeight_;
  lineHeight_ = 0;
  for (std::size_t i = 0; i < faces_.size(); ++i) {
    Face* f = OpenFace(i);
    // Faces that cannot be opened are passed over, so the height comes from the first usable face,
    // which need not be the first in the chain.
    if (!f || !f->SetSize(kBaseSize)) continue;
    lineHeight_ = static_cast<float>(f->face->size->metrics.height) / 64.0f;
    break;
  }
  return lineHeight_;
}

void Font::AddFace(FontFace face) {
  faces_.push_back(std::move(face));
  // Characters no face had may be in the new one.
  std::erase_if(faceOf_, [](const auto& entry) { return entry.second < 0; });
  // Characters without a face were cached with advance 0, so those entries must go as well. Glyphs
  // whose advance really is 0 are simply measured again.
  std::erase_if(metrics_, [](const auto& entry) { return entry.second.advance == 0; });
}

void Font::SetFaceIndex(std::size_t which, int index) {
  if (which >= faces_.size() || faces_[which].index == index) return;
  faces_[which].index = index;
  // The open face belongs to the old index; dropping it makes OpenFace load the new one. Coverage
  // and metrics may differ between faces, so the caches below are emptied entirely. The slot may
  // not exist yet if nothing has been looked up.
  if (which < open_.size()) open_[which].reset();
  faceOf_.clear();
  metrics_.clear();
  lineHeight_ = -1;
}

// [SECTION] Fonts

const Font* Fonts::Get(std::string_view name) {
  for (const auto& f : Fonts_().fonts)
    if (EqualsIgnoringCase(f->Name(), name)) return f.get();
  return nullptr;
}

const Font& Fonts::Find(std::string_view name) {
  if (const Font* f = Get(name)) return *f;
  auto& lib = Fonts_();
  // "Default" is a registered name and was already found by Get; only the empty name needs
  // handling here.
  if (name.empty()) return *lib.defaultFont;
  return ContainsIgnoringCase(name, "bold") ? *lib.bold : *lib.regular;
}

const Font& Fonts::Default() {
  return *Fonts_().defaultFont;
}

const Font& Fonts::DefaultBold() {
  return *Fonts_().defaultBold;
}

const Font& Fonts::FallbackFor(const Font& font) {
  auto& lib = Fonts_();
  if (&font == lib.defaultBold || ContainsIgnoringCase(font.Name(), "bold")) return *lib.defaultBold;
  return *lib.defaultFont;
}

void Fonts::SetHanVariant(std::string_view languageTag) {
  int index = -1;
  // A prefix counts only when the tag ends there or continues with '-': "ja" and "ja-JP" match
  // "ja", but "jam" does not.
  for (const auto& entry : kHanFaces)
    if (languageTag.substr(0, entry.prefix.size()) == entry.prefix &&
        (languageTag.size() == entry.prefix.size() || languageTag[entry.prefix.size()] == '-')) {
      index = entry.index;
      break;
    }
  if (index < 0) return;  // other languages keep the faces they have
  auto& lib = Fonts_();
  for (Font* font : {lib.defaultFont, lib.defaultBold})
    for (std::size_t i = 0; i < font->Faces().size(); ++i)
      if (font->Faces()[i].path.filename().string().rfind("NotoSansCJK", 0) == 0 &&
          font->Faces()[i].index != index) {
        // Only faces whose index differs get here, so repeating the same language keeps the caches
        // and the generation as they are.
        font->SetFaceIndex(i, index);
        ++lib.generation;
      }
}

int Fonts::Generation() {
  return Fonts_().generation;
}

// True means the face is in the chains, not that its file could be opened; that is found out at
// the first lookup that reaches it.
bool Fonts::RequireScript(std::string_view script) {
  for (const auto& entry : kScriptFaces) {
    if (!EqualsIgnoringCase(entry.script, script)) continue;
    Font& fallback = *Fonts_().defaultFont;
    const std::filesystem::path path = std::filesystem::path(kNoto) / entry.file;
    for (const auto& face : fallback.Faces())
      if (face.path == path) return true;
    fallback.AddFace({path, 0});
    // Both fallback chains receive the face together, which is why checking the regular one above
    // is enough.
    Fonts_().defaultBold->AddFace({path, 0});
    ++Fonts_().generation;
    return true;
  }
  return false;
}

// When the name is taken, ignoring letter case, the existing font is returned and the given faces
// are dropped.
const Font& Fonts::Register(std::string name, std::vector<FontFace> faces) {
  auto& lib = Fonts_();
  for (const auto& f : lib.fonts)
    if (EqualsIgnoringCase(f->Name(), name)) return *f;
  lib.fonts.push_back(std::make_unique<Font>(std::move(name), std::move(faces)));
  return *lib.fonts.back();
}

}  // namespace engine
