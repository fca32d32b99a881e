/*
 * Connects a text widget with the controller that lays its text out. Setters store content or
 * settings in the controller, mark it dirty and call Refresh, which has the layout redone once the
 * label is initialized, has content and the display is visible. The controller was given the label
 * as an ILocalizedLabel, whose methods supply the box and font size and write font, scaled size
 * and text to the widget. LateUpdate compares the box with the last one measured and catches up on
 * postponed layouts.
 */
#include "framework/localization/Label.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "engine/Display.h"
#include "engine/Fonts.h"
#include "engine/Strings.h"
#include "engine/Utf8.h"
#include "framework/logging/Log.h"

namespace framework::localization {

namespace {
// Awake adds to this list and OnDestroy removes, so it holds living labels in creation order.
// Creating or destroying a label while looping over All() changes the list under the loop.
std::vector<Label*>& Registry() {
  static std::vector<Label*> labels;
  return labels;
}
// A label on an object without a rectangle has no box to fit.
constexpr float kUnbounded = std::numeric_limits<float>::max();

// Parameters overwrite their positions and append; later ones keep their values.
void Overwrite(std::vector<std::string>& parameters, const std::string_view* values, std::size_t count) {
  // With {"1", "5"} held, the single value "2" gives {"2", "5"}; three values would replace both
  // and append the third.
  for (std::size_t i = 0; i < count; ++i) {
    if (i < parameters.size())
      parameters[i].assign(values[i]);
    else
      parameters.emplace_back(values[i]);
  }
}
}  // namespace

const std::vector<Label*>& Label::All() {
  return Registry();
}

// The label is registered before its widget is looked up, so one without a widget is still found
// through All().
void Label::Awake() {
  Registry().push_back(this);
  text_ = GetComponent<engine::Text>();
  if (auto* text = text_.Get()) {
    // The label lays its text out itself: the widget neither wraps it again nor takes touches.
    text->wrap = false;
    text->raycastTarget = false;
    // A size set beforehand wins over the widget's. The minimum of 1 keeps the size usable as a
    // divisor in Describe.
    if (defaultFontSize_ <= 0) defaultFontSize_ = std::max(1, static_cast<int>(std::lround(text->fontSize)));
    if (!font_) font_ = &engine::Fonts::Find(text->font);
  } else {
    logging::Log::WarningFormat("Label on '{0}' has no text widget to show on", GetGameObject().Name());
  }
}

// Initialize does its work once, while Refresh runs on each enable. Content assigned before the
// first enable waits in the controller and is laid out here.
void Label::OnEnable() {
  Initialize();
  Refresh();
}

// The controller was given a pointer to this label and the registry holds another; both are let go
// before the object is gone.
void Label::OnDestroy() {
  controller_.Deinitialize();
  std::erase(Registry(), this);
}

void Label::Initialize() {
  if (isInitialized_) return;
  isInitialized_ = true;
  if (!font_)
    logging::Log::ErrorFormat("Font is missing on label \"{0}\"! Please set default font in the inspector.",
                              GetGameObject().Name());
  // MaximumWidth and MaximumHeight answer from size_, which starts at zero, so the box is measured
  // before the controller gets to know the label.
  size_ = RectSize();
  controller_.Initialize(this);
}

// A call that comes too early is harmless: the controller stays dirty and a later Refresh does the
// work. Setters can therefore be used before the label is enabled.
void Label::Refresh() {
  // Laying a text out nobody will see is left to the first drawn frame's LateUpdate.
  if (hasContent_ && isInitialized_ && engine::Display::Visible()) controller_.UpdateIfDirty();
}

glm::vec2 Label::RectSize() const {
  // Looked up until found: a rectangle may be added after the label.
  if (!rect_) rect_ = GetComponent<engine::RectTransform>();
  if (const auto* rect = rect_.Get()) return rect->Size();
  return {kUnbounded, kUnbounded};
}

void Label::LateUpdate() {
  if (!isInitialized_) return;
  const glm::vec2 size = RectSize();
  if (size != size_) {
    // Stored before the layout runs, because the controller reads the box back through size_.
    size_ = size;
    controller_.MarkDirty();
  }
  Refresh();  // also what changed while no frame was drawn
}

// [SECTION] Content

void Label::Assign(bool raw, std::string_view text, std::initializer_list<std::string_view> parameters) {
  Assign(raw, text, parameters.begin(), parameters.size());
}

// Copies the values into the controller's own strings, so the views need to live only for the
// call. Text and key are stored apart, so assigning one keeps the other. The early return also
// needs a clean controller: with a layout still pending, the same content goes on to Refresh
// again.
void Label::Assign(bool raw, std::string_view text, const std::string_view* values, std::size_t count) {
  auto& c = controller_;
  const auto sameParameters = [&] {
    // Fewer values than held can still count as the same: {"3"} against {"3", "7"} would overwrite
    // nothing with anything new.
    if (count > c.parameters.size()) return false;
    for (std::size_t i = 0; i < count; ++i)
      if (c.parameters[i] != values[i]) return false;
    return true;
  };
  // Screens set their texts on every refresh: the same content costs nothing.
  if (hasContent_ && !c.IsDirty() && raw == c.useNonLocalizedTextInput &&
      text == (raw ? c.nonLocalizedText : c.localizedStringKey) && sameParameters())
    return;
  hasContent_ = true;
  c.useNonLocalizedTextInput = raw;
  (raw ? c.nonLocalizedText : c.localizedStringKey).assign(text);
  Overwrite(c.parameters, values, count);
  c.MarkDirty();
  Refresh();
}

void Label::SetText(std::string_view key, const std::vector<std::string>& parameters) {
  const std::vector<std::string_view> views(parameters.begin(), parameters.end());
  Assign(false, key, views.data(), views.size());
}

void Label::SetTextDirectly(std::string_view text, const std::vector<std::string>& parameters) {
  const std::vector<std::string_view> views(parameters.begin(), parameters.end());
  Assign(true, text, views.data(), views.size());
}

// Changes neither the text nor hasContent_, so a label that still shows the designer's text goes
// on showing it and uses the parameter once content is set.
void Label::SetParameter(int index, std::string_view value) {
  if (index >= 0 && static_cast<std::size_t>(index) < controller_.parameters.size() &&
      controller_.parameters[static_cast<std::size_t>(index)] == value)
    return;
  if (index < 0) {
    logging::Log::ErrorFormat("Label on '{0}': Index has to be greater than 0", GetGameObject().Name());
    return;
  }
  const auto i = static_cast<std::size_t>(index);
  // Setting index 2 on {"a"} first gives {"a", "", ""}, then fills the last place.
  if (i >= controller_.parameters.size()) controller_.parameters.resize(i + 1);
  controller_.parameters[i].assign(value);
  controller_.MarkDirty();
  Refresh();
}

// [SECTION] Settings

void Label::SetDefaultFontSize(int size) {
  if (size == defaultFontSize_) return;
  defaultFontSize_ = std::max(1, size);
  controller_.MarkDirty();
  Refresh();
}

// Like the setters around it, returns before MarkDirty when the value is unchanged, so setting it
// again costs no layout.
void Label::SetWrapping(WrapMode mode) {
  if (mode == controller_.wrapMode) return;
  controller_.wrapMode = mode;
  controller_.MarkDirty();
  Refresh();
}

void Label::SetMaxWrapLines(int lines) {
  if (lines == controller_.maxWrapLines) return;
  controller_.maxWrapLines = lines;
  controller_.MarkDirty();
  Refresh();
}

void Label::SetCaseFormat(core::TextCaseFormat format) {
  if (format == controller_.caseFormat) return;
  controller_.caseFormat = format;
  controller_.MarkDirty();
  Refresh();
}

void Label::SetFitToTransform(bool fit) {
  if (fit == fitToTransform_) return;
  fitToTransform_ = fit;
  controller_.MarkDirty();
  Refresh();
}

void Label::SetDesignerFont(const engine::Font& font) {
  // The font shown can be a fallback while the designer's font is already this one. Only when both
  // match is there nothing to do; otherwise the layout starts again from the designer's font.
  if (&font == controller_.InitialFont() && &font == font_) return;
  SetFont(&font);
  controller_.SetInitialFont(&font);
  controller_.MarkDirty();
  Refresh();
}

// [SECTION] The widget side

float Label::LineSpacing() const {
  const auto* text = text_.Get();
  return text ? text->lineSpacing : 1.0f;
}

bool Label::IsActive() const {
  return IsActiveAndEnabled() && text_.Get() != nullptr;
}

// Null keeps the current font. The widget stores only the font's name, which is why other methods
// here look the font up with Fonts::Find.
void Label::SetFont(const engine::Font* font) {
  if (!font) return;
  FontChanged.Invoke(*this);
  font_ = font;
  if (auto* text = text_.Get()) text->font = font->Name();
}

// Rounds down, since rounding up could push a fitted text past its box: size 30 at scale 0.75 is
// 22.5 and becomes 22. The size never drops below 1.
void Label::ApplyScale(float scale) {
  if (auto* text = text_.Get())
    text->fontSize = static_cast<float>(
        std::max(1, static_cast<int>(std::floor(static_cast<float>(defaultFontSize_) * scale))));
}

void Label::SetDisplayedText(std::string_view text) {
  // Kept even without a widget, so Text() and Describe still report what was decided.
  displayed_.assign(text);
  if (auto* widget = text_.Get()) widget->SetText(text);
}

// [SECTION] Reports

Label::Layout Label::Describe() const {
  Layout layout;
  std::vector<std::string> names;
  // Collected from this object up to the root, then joined in reverse, giving a path such as
  // "Screen/Panel/Title".
  for (const engine::GameObject* o = &GetGameObject(); o; o = o->Parent())
    names.push_back(o->Name());
  for (auto it = names.rbegin(); it != names.rend(); ++it)
    layout.path += (layout.path.empty() ? "" : "/") + *it;
  layout.key = controller_.useNonLocalizedTextInput ? std::string() : controller_.localizedStringKey;
  layout.language = controller_.LanguageName();
  layout.lines = controller_.LogicalLines();
  layout.display = displayed_;
  layout.font = font_ ? font_->Name() : std::string();
  const auto* text = text_.Get();
  layout.fontSize = text ? static_cast<int>(text->fontSize) : 0;
  layout.defaultFontSize = defaultFontSize_;
  layout.scale = controller_.Scale();
  layout.boxWidth = size_.x;
  layout.boxHeight = size_.y;
  // The controller's sizes are for the default font size, so they are brought to the size in use.
  // Default 40 shown at 30 gives 0.75, and a width of 200 is reported as 150. The widget's size is
  // used rather than the scale because ApplyScale rounds.
  const float shown =
      defaultFontSize_ > 0 ? static_cast<float>(layout.fontSize) / static_cast<float>(defaultFontSize_) : 1;
  layout.textWidth = controller_.PreferredWidth() * shown;
  layout.textHeight = controller_.PreferredHeight() * shown;
  // Half a unit of slack absorbs rounding: in a box 100 wide, 100.4 still fits and 100.6
  // overflows.
  constexpr float kTolerance = 0.5f;
  layout.overflows =
      layout.textWidth > layout.boxWidth + kTolerance || layout.textHeight > layout.boxHeight + kTolerance;
  return layout;
}

// [SECTION] Parameters, mode and key

void Label::AssignParameters(std::initializer_list<std::string_view> parameters) {
  AssignParameters(parameters.begin(), parameters.size());
}

void Label::AssignParameters(const std::string_view* values, std::size_t count) {
  auto& list = controller_.parameters;
  // Only the given positions are compared, as in Assign, so later parameters don't matter and an
  // empty list changes nothing.
  if (count <= list.size() && std::equal(values, values + count, list.begin())) return;
  Overwrite(list, values, count);
  controller_.MarkDirty();
  Refresh();
}

void Label::SetParameters(const std::vector<std::string>& parameters) {
  const std::vector<std::string_view> views(parameters.begin(), parameters.end());
  AssignParameters(views.data(), views.size());
}

void Label::SetUseNonLocalizedTextInput(bool raw) {
  // The first call counts as content even when the mode is unchanged, so the label then leaves the
  // designer's text.
  if (hasContent_ && raw == controller_.useNonLocalizedTextInput) return;
  hasContent_ = true;
  controller_.useNonLocalizedTextInput = raw;
  controller_.MarkDirty();
  Refresh();
}

// The mode is left alone: on a label showing raw text the key is only stored, and appears after a
// switch to translations.
void Label::SetLocalizedStringKey(std::string_view key) {
  if (hasContent_ && key == controller_.localizedStringKey) return;
  hasContent_ = true;
  controller_.localizedStringKey.assign(key);
  controller_.MarkDirty();
  Refresh();
}

// [SECTION] Content holder

int Label::ContentInt() const {
  // Trim yields a view, so the text needs a variable that outlives the parsing.
  const std::string text = ContentText();
  const std::string_view digits = engine::Trim(text);
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The number must fill the whole trimmed text: " 12 " gives 12, while "12a", "1,234" and a value
  // too large for int give 0.
  return error == std::errc() && end == digits.data() + digits.size() ? value : 0;
}

void Label::SetContentInt(int value) {
  SetTextDirectly(std::to_string(value));
}

float Label::ContentFloat() const {
  const std::string text = ContentText();
  const std::string_view number = engine::Trim(text);
  float value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // from_chars also accepts "inf" and "nan", so these are turned into 0 here.
  return error == std::errc() && end == number.data() + number.size() && std::isfinite(value) ? value : 0;
}

void Label::SetContentFloat(float value) {
  // The shortest text that reads back as the same float, in the invariant form ("0.1", "1e+20").
  char buffer[32];
  // to_chars ignores the locale, so ContentFloat can read the text back. An infinite or NaN value
  // is shown as its name and reads back as 0.
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  SetTextDirectly(error == std::errc() ? std::string_view(buffer, static_cast<std::size_t>(end - buffer))
                                       : "0");
}

// [SECTION] Layout queries

glm::vec2 Label::WidgetPreferredSize() const {
  const auto* text = text_.Get();
  if (!text || text->text.empty()) return {0.0f, 0.0f};
  const engine::Font& font = engine::Fonts::Find(text->font);
  const int size = std::max(1, static_cast<int>(std::lround(text->fontSize)));
  int lines = 1, line = 0, widest = 0;
  const std::string_view shown = text->text;
  for (std::size_t i = 0; i < shown.size();) {
    const char32_t c = engine::utf8::Next(shown, i);
    if (c == U'\n') {
      ++lines;
      line = 0;
    } else if (c != U'\r') {
      line += font.Advance(c, size);
      widest = std::max(widest, line);
    }
  }
  // The font's line height applies at its base size: 48 at base 40 becomes 24 at size 20, so three
  // lines with spacing 1 are 72 high.
  const float lineHeight = font.LineHeight() * static_cast<float>(size) / static_cast<float>(font.BaseSize());
  return {static_cast<float>(widest), lineHeight * static_cast<float>(lines) * text->lineSpacing};
}

float Label::PreferredWidth() const {
  const float own = WidgetPreferredSize().x;
  // A shrunk text reports the width it would like: 300 at scale 1 but 200 as shown answers 300, so
  // a layout can give it more room instead of settling on the shrunk size.
  return fitToTransform_ ? std::max(controller_.PreferredWidth(), own) : own;
}

float Label::PreferredHeight() const {
  const float own = WidgetPreferredSize().y;
  return fitToTransform_ ? std::max(controller_.PreferredHeight(), own) : own;
}

void Label::RelayoutForQuery() {
  if (!fitToTransform_ || !isInitialized_) return;
  // Marked dirty even if nothing changed, since UpdateIfDirty would otherwise keep the previous
  // layout.
  controller_.MarkDirty();
  Refresh();
}

}  // namespace framework::localization
