#pragma once
// The layout logic of a label: it turns a key (or a raw text) and its parameters into the text a
// label shows, in the active language's letter case, in display order for right-to-left scripts,
// in a font that can draw it, and fitted into the label's rectangle. Fitting measures the text word
// by word at the unscaled size; when it does not fit it shrinks the font and, where wrapping is
// allowed, searches the wrap width that needs the least shrinking. The controller talks to its
// widget only through ILocalizedLabel. Main thread only.
//
// Once warm, updating a label (a counter that changes every frame) allocates nothing for texts in
// scripts that need no bidi run: every buffer here keeps its capacity.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Event.h"
#include "engine/Fonts.h"
#include "framework/core/TextUtility.h"
#include "framework/localization/LocalizationService.h"

namespace engine {
class GameObject;
}

namespace framework::localization {

class ILocalizedLabel {
 public:
  virtual ~ILocalizedLabel() = default;
  engine::Event<ILocalizedLabel&> FontChanged;

  virtual float MaximumWidth() const = 0;
  virtual float MaximumHeight() const = 0;
  virtual float LineSpacing() const = 0;
  virtual int FontSize() const = 0;  // unscaled
  virtual bool Resize() const = 0;
  virtual bool IsActive() const = 0;
  virtual bool SupportRichText() const = 0;
  virtual const engine::GameObject* Context() const = 0;
  virtual float FontPixelScale() const = 0;
  virtual const engine::Font* Font() const = 0;
  virtual void SetFont(const engine::Font* font) = 0;
  virtual void ApplyScale(float scale) = 0;
  // The text the widget shows, as the controller built it.
  virtual void SetDisplayedText(std::string_view text) = 0;
  virtual void Updated() = 0;
};

class LocalizedLabelController : public ILanguageChangeObserver {
 public:
  enum class WrapMode { NotAllowed = 0, Allowed = 1 };

  struct Word {
    std::uint32_t begin = 0, length = 0;  // bytes of the logical text (markup kept)
    bool isNonWhitespace = false;
    int advance = 0;  // summed glyph advances, pixels at the unscaled size
    bool isNewLine = false;
    int maxHeight = 0;
    bool appendSpace = false;  // a separator followed the word
  };
  struct Paragraph {
    std::vector<Word> words;
    int lines = 0;
    int longestLineLength = 0;
    int longestWordLength = 0;
  };

  // Designer data.
  WrapMode wrapMode = WrapMode::NotAllowed;
  bool useNonLocalizedTextInput = false;
  std::string nonLocalizedText;
  bool useLanguageFontForNonLocalized = false;
  std::string localizedStringKey;
  std::vector<std::string> parameters;  // only grows
  int maxWrapLines = 0;                 // 0: no limit
  core::TextCaseFormat caseFormat = core::TextCaseFormat::Raw;

  LocalizedLabelController() = default;
  ~LocalizedLabelController() override;
  LocalizedLabelController(const LocalizedLabelController&) = delete;
  LocalizedLabelController& operator=(const LocalizedLabelController&) = delete;

  void Initialize(ILocalizedLabel* label);
  void Deinitialize();

  void SetText(std::string_view key, const std::string_view* values, std::size_t count);
  void SetNonLocalizedText(std::string_view text, const std::string_view* values, std::size_t count);
  void SetParameters(const std::string_view* values, std::size_t count);
  // False, with an error line, for a negative index.
  bool SetParameterValue(int index, std::string_view value);

  void MarkDirty() { isDirty_ = true; }
  bool IsDirty() const { return isDirty_; }
  void UpdateIfDirty();

  const engine::Font* InitialFont() const { return initialFont_; }
  void SetInitialFont(const engine::Font* font) { initialFont_ = font; }
  bool UsingReplacementFont() const { return usingReplacementFont_; }
  bool RegisteredInLocalizationService() const { return registered_; }
  // The text the label stands for now: its raw text or its translation with the parameters filled
  // in, before case and display order.
  std::string CurrentText() const {
    std::string text;
    GetTranslatedString(text);
    return text;
  }
  // Size of the laid-out text at scale 1.
  float PreferredWidth() const { return preferredWidth_; }
  float PreferredHeight() const { return preferredHeight_; }

  // What the last update decided: the scale, the text handed to the widget, the logical lines after
  // wrapping, and the language it was made in ("" without one).
  float Scale() const { return scale_; }
  const std::string& DisplayText() const { return out_; }
  std::vector<std::string> LogicalLines() const;
  std::string LanguageName() const;

  void OnRegisteredToLanguageChanges() override { registered_ = true; }
  void OnUnregisteredFromLanguageChanges() override { registered_ = false; }
  void OnLanguageChanged(const ILanguage&) override;
  void OnLanguageChanged(std::string_view) override;

  // The steps of an update, public for tests and benchmarks.
  static bool IsInclusiveSplit(char32_t c) { return c == 0xFF0C || c == 0x3002 || c == 0x3001; }
  static bool IsExclusiveSplit(char32_t c) { return c == U' ' || c == U'\n' || c == U'\r' || c == U'\f'; }
  void GetLogicalTextStructure(std::string_view text, int space, Paragraph& into);
  float GetRealLineHeight(const engine::Font* font) const;
  struct Bounds {
    float width = 0, height = 0;
  };
  Bounds CalculateBounds(const engine::Font* font, const Paragraph& paragraph, float lineSpacing,
                         int fontSize, float characterSize, int space, float lineHeight) const;
  float GetResizeScale(const Paragraph& paragraph, int space, float lineHeight) const;
  // The scale found and the paragraph that allows it (`source` or one of the scratch paragraphs).
  float WrapText(const Paragraph& source, float s, const Paragraph*& wrapped, int space, float lineHeight);
  static void GetWrappedText(const Paragraph& source, int target, int space, Paragraph& into);
  void BuildText(std::string_view logical, const Paragraph& paragraph, std::string& into) const;

 private:
  ILocalizationService* Service() const;
  void Register();
  void OnServiceReady();
  void GetTranslatedString(std::string& into) const;
  void MeasureWord(std::string_view logical, Word& word, const engine::Font& font, int size);

  ILocalizedLabel* label_ = nullptr;
  const engine::Font* initialFont_ = nullptr;
  bool usingReplacementFont_ = false;
  bool registered_ = false;
  ILocalizationService* registeredWith_ = nullptr;
  bool isDirty_ = true;
  bool reportedBadText_ = false;
  float preferredWidth_ = 0, preferredHeight_ = 0;
  float scale_ = 1;
  const Paragraph* wrapped_ = nullptr;

  // Reused buffers.
  std::string translated_, cased_, visual_, out_, bidiOut_, measured_;
  Paragraph text_, scratch_[2];
};

}  // namespace framework::localization
