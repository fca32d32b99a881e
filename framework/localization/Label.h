#pragma once
// The text widget of every screen, over the engine Text on its own object: shows the translation of
// a localization key, or a raw text, with "{0}"-style parameters, follows the active language, and
// fits itself into its rectangle (shrinking, and re-wrapping where allowed). The renderer draws
// exactly the lines, font and size the label decided.
//
//   label->SetText("level", "3");          // "Level 3", "Seviye 3", "المستوى 3", ...
//   label->SetTextDirectly("{0} / {1}", "1", "5");
//
// Parameters given as p1…pn overwrite positions 0…n−1 and append where the list is shorter; later
// positions keep their old values. A key without a translation shows the key itself, so a missing
// text is visible rather than blank. The layout lives in LocalizedLabelController; this class is
// the widget side. Main thread only.
#include <string>
#include <string_view>
#include <vector>

#include "engine/GameObject.h"
#include "engine/Ui.h"
#include "framework/localization/LocalizedLabelController.h"

namespace framework::localization {

class Label : public engine::Component, public ILocalizedLabel {
 public:
  using WrapMode = LocalizedLabelController::WrapMode;

  // --- translated text
  void SetText(std::string_view key) { Assign(false, key, {}); }
  void SetText(std::string_view key, std::string_view p1) { Assign(false, key, {p1}); }
  void SetText(std::string_view key, std::string_view p1, std::string_view p2) {
    Assign(false, key, {p1, p2});
  }
  void SetText(std::string_view key, std::string_view p1, std::string_view p2, std::string_view p3) {
    Assign(false, key, {p1, p2, p3});
  }
  void SetText(std::string_view key, const std::vector<std::string>& parameters);

  // --- raw text (may hold "{0}" placeholders too)
  void SetTextDirectly(std::string_view text) { Assign(true, text, {}); }
  void SetTextDirectly(std::string_view text, std::string_view p1) { Assign(true, text, {p1}); }
  void SetTextDirectly(std::string_view text, std::string_view p1, std::string_view p2) {
    Assign(true, text, {p1, p2});
  }
  void SetTextDirectly(std::string_view text, std::string_view p1, std::string_view p2, std::string_view p3) {
    Assign(true, text, {p1, p2, p3});
  }
  void SetTextDirectly(std::string_view text, const std::vector<std::string>& parameters);

  // Overwrites one parameter, padding the list with "" up to it. A negative index is refused.
  void SetParameter(int index, std::string_view value);
  // Parameters by the rule above, keeping the text and its mode.
  void SetParameters(std::string_view p1) { AssignParameters({p1}); }
  void SetParameters(std::string_view p1, std::string_view p2) { AssignParameters({p1, p2}); }
  void SetParameters(std::string_view p1, std::string_view p2, std::string_view p3) {
    AssignParameters({p1, p2, p3});
  }
  void SetParameters(const std::vector<std::string>& parameters);
  // Switches between the raw text and the translation of the key; each keeps what it holds.
  void SetUseNonLocalizedTextInput(bool raw);
  void SetLocalizedStringKey(std::string_view key);
  // The key under its former name.
  const std::string& LocaleKey() const { return LocalizedStringKey(); }
  void SetLocaleKey(std::string_view key) { SetLocalizedStringKey(key); }

  // --- as a holder of a text, a whole number or a decimal: what it stands for (ContentText, the raw
  // text or translation with its parameters, before case and display order), read as a number in
  // the invariant form (0 when it is none); setting one shows it as raw text.
  std::string ContentText() const { return controller_.CurrentText(); }
  void SetContentText(std::string_view text) { SetTextDirectly(text); }
  int ContentInt() const;
  void SetContentInt(int value);
  float ContentFloat() const;
  void SetContentFloat(float value);

  // --- layout queries: while the label fits its box, the larger of the laid-out text's size at
  // scale 1 and the widget's own (its text at its font size); otherwise the widget's own.
  float PreferredWidth() const;
  float PreferredHeight() const;
  // The layout system asking for sizes: a label that fits its box lays itself out again.
  void CalculateLayoutInputHorizontal() { RelayoutForQuery(); }
  void CalculateLayoutInputVertical() { RelayoutForQuery(); }

  bool UseNonLocalizedTextInput() const { return controller_.useNonLocalizedTextInput; }
  const std::string& LocalizedStringKey() const { return controller_.localizedStringKey; }
  const std::string& NonLocalizedText() const { return controller_.nonLocalizedText; }
  const std::vector<std::string>& Parameters() const { return controller_.parameters; }
  // What the label shows now (display order).
  const std::string& Text() const { return displayed_; }

  // --- designer settings; each change lays the label out again
  int DefaultFontSize() const { return defaultFontSize_; }
  void SetDefaultFontSize(int size);
  WrapMode Wrapping() const { return controller_.wrapMode; }
  void SetWrapping(WrapMode mode);
  int MaxWrapLines() const { return controller_.maxWrapLines; }
  void SetMaxWrapLines(int lines);
  core::TextCaseFormat CaseFormat() const { return controller_.caseFormat; }
  void SetCaseFormat(core::TextCaseFormat format);
  bool FitToTransform() const { return fitToTransform_; }
  void SetFitToTransform(bool fit);
  // The designer's font (the label may show the fallback font instead).
  void SetDesignerFont(const engine::Font& font);

  const LocalizedLabelController& Controller() const { return controller_; }
  // What the label decided, for --labels: designers and translators look for texts that shrink too
  // far or overflow their box.
  struct Layout {
    std::string path, key, language;
    std::vector<std::string> lines;  // logical order, after wrapping
    std::string display, font;
    int fontSize = 0, defaultFontSize = 0;
    float scale = 1, boxWidth = 0, boxHeight = 0, textWidth = 0, textHeight = 0;
    bool overflows = false;
  };
  Layout Describe() const;
  // Every label that exists, active or not, in creation order.
  static const std::vector<Label*>& All();

  // --- ILocalizedLabel
  float MaximumWidth() const override { return size_.x; }
  float MaximumHeight() const override { return size_.y; }
  float LineSpacing() const override;
  int FontSize() const override { return defaultFontSize_; }
  bool Resize() const override { return fitToTransform_; }
  bool IsActive() const override;
  bool SupportRichText() const override { return false; }
  const engine::GameObject* Context() const override { return &GetGameObject(); }
  float FontPixelScale() const override { return 1; }
  const engine::Font* Font() const override { return font_; }
  void SetFont(const engine::Font* font) override;
  void ApplyScale(float scale) override;
  void SetDisplayedText(std::string_view text) override;
  void Updated() override {}

 protected:
  void Awake() override;
  void OnEnable() override;
  void LateUpdate() override;
  // Re-fitting to a resized box only changes what a frame shows, so headless frames nobody sees skip
  // it; the first drawn frame catches up (the box size is compared, not tracked).
  bool DisplayOnly() const override { return true; }
  void OnDestroy() override;

 private:
  void Assign(bool raw, std::string_view text, std::initializer_list<std::string_view> parameters);
  void Assign(bool raw, std::string_view text, const std::string_view* values, std::size_t count);
  void AssignParameters(std::initializer_list<std::string_view> parameters);
  void AssignParameters(const std::string_view* values, std::size_t count);
  glm::vec2 WidgetPreferredSize() const;
  void RelayoutForQuery();
  void Initialize();
  void Refresh();
  glm::vec2 RectSize() const;

  LocalizedLabelController controller_;
  engine::Weak<engine::Text> text_;
  mutable engine::Weak<engine::RectTransform> rect_;  // found once: LateUpdate reads it every frame
  const engine::Font* font_ = nullptr;
  std::string displayed_;
  glm::vec2 size_{0.0f};
  int defaultFontSize_ = 0;
  bool fitToTransform_ = true;
  bool isInitialized_ = false;
  bool hasContent_ = false;  // nothing set yet: the widget keeps the designer's text
};

}  // namespace framework::localization
