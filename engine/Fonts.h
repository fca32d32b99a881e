#pragma once
// The engine's font library, on FreeType. A Font is a named chain of faces: a character is drawn
// with the first face of the chain that has it, and a font "has" a character when any of its faces
// does. Labels measure with it (has-character, advances at a size, line height at the base size)
// and the renderer draws with the same faces and the same advances, so what a label measured is
// what appears.
//
//   const engine::Font& bold = engine::Fonts::Find("DejaVu Sans Bold");
//   int w = bold.Advance(U'A', 42);          // pixels at 42 px
//
// Fonts are dynamic (rasterised at any size): advances are asked at the size the text is shown at,
// and the line height is given at BaseSize() and scales with the size.
//
// Built in: "DejaVu Sans", "DejaVu Sans Bold" (Latin, Greek, Cyrillic, Hebrew, Arabic presentation
// forms; no CJK) and two fallback fonts of the same weights, "Default" and "Default Bold" (DejaVu
// Sans, then Noto Sans Arabic and Hebrew, then Noto Sans CJK for CJK, kana and Hangul, in the face of
// the language shown: SetHanVariant; WenQuanYi Micro Hei where Noto CJK is not installed). Scripts
// that no built-in face covers (Thai, Devanagari) join the fallback chains on request
// (RequireScript). Faces open on first use; a face file that is missing is logged once and skipped.
// Main thread only.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine {

struct FontFace {
  std::filesystem::path path;
  int index = 0;  // face inside a collection (.ttc)
};

class Font {
 public:
  static constexpr int kBaseSize = 64;

  Font(std::string name, std::vector<FontFace> faces);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  const std::string& Name() const { return name_; }
  const std::vector<FontFace>& Faces() const { return faces_; }
  // Index into Faces() of the first face that has the character, or -1.
  int FaceFor(char32_t c) const;
  bool HasCharacter(char32_t c) const { return FaceFor(c) >= 0; }

  // Horizontal advance in whole pixels at `size` px (FreeType's hinted advance, rounded); 0 for a
  // character no face has.
  int Advance(char32_t c, int size) const;
  // Height of the glyph's ink in whole pixels at `size` px.
  int GlyphHeight(char32_t c, int size) const;
  // Distance between baselines at BaseSize(), in pixels, of the first face.
  float LineHeight() const;
  int BaseSize() const { return kBaseSize; }
  bool Dynamic() const { return true; }

  // Appends a face at the end of the chain (a script the chain lacked).
  void AddFace(FontFace face);
  // Chooses another face of the collection a face of the chain is in.
  void SetFaceIndex(std::size_t which, int index);

 private:
  struct Metrics {
    int advance = 0;
    int height = 0;
  };
  struct Face;
  Face* OpenFace(std::size_t index) const;
  const Metrics& MetricsOf(char32_t c, int size) const;

  std::string name_;
  std::vector<FontFace> faces_;
  mutable std::vector<std::unique_ptr<Face>> open_;
  mutable std::unordered_map<std::uint64_t, Metrics> metrics_;
  mutable std::unordered_map<char32_t, int> faceOf_;
  mutable float lineHeight_ = -1;
};

class Fonts {
 public:
  static constexpr std::string_view kDefault = "Default";
  static constexpr std::string_view kRegular = "DejaVu Sans";
  static constexpr std::string_view kBold = "DejaVu Sans Bold";
  static constexpr std::string_view kDefaultBold = "Default Bold";

  // The font of that name (letter case ignored). Names the library does not hold fall back as
  // content was written: "" and "Default" → the fallback font, any other name containing "bold" →
  // DejaVu Sans Bold, anything else → DejaVu Sans.
  static const Font& Find(std::string_view name);
  // The font of exactly that name, or null.
  static const Font* Get(std::string_view name);
  // The built-in fallback fonts ("Default", "Default Bold").
  static const Font& Default();
  static const Font& DefaultBold();
  // The fallback of the font's weight: a bold font's is "Default Bold".
  static const Font& FallbackFor(const Font& font);
  // Draws CJK in the forms of the language of this BCP 47 tag ("ja-JP", "ko-KR", "zh-CN", "zh-TW");
  // other tags change nothing.
  static void SetHanVariant(std::string_view languageTag);
  // Bumped whenever a chain changes (a face added or switched), for caches of which face draws what.
  static int Generation();

  // Adds the face for an ISO 15924 script code ("Thai", "Deva") to the fallback chain when the
  // chain does not cover it yet; false for a script the library has no face for.
  static bool RequireScript(std::string_view script);
  // A new font; a name already taken keeps the font it has (fonts live as long as the process).
  static const Font& Register(std::string name, std::vector<FontFace> faces);
};

}  // namespace engine
