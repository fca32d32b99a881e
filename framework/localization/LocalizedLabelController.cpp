/*
 * Turns a key or raw text into what one label shows, and keeps it current when the language or a
 * parameter changes. Setters and observer callbacks mark the label dirty and call UpdateIfDirty,
 * which translates, cleans, cases, picks a font, splits into measured words, wraps, scales and
 * hands over the result. Words are offsets into the cased text in logical order; right-to-left
 * reordering comes last, after the line breaks are fixed. The buffers and paragraphs are members
 * reused by each update, so a pointer to a wrapped paragraph holds only until the next one.
 */
#include "framework/localization/LocalizedLabelController.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

#include "engine/GameObject.h"
#include "engine/Utf8.h"
#include "framework/core/Core.h"
#include "framework/localization/FontUtility.h"
#include "framework/logging/Log.h"

namespace framework::localization {

using logging::Log;

namespace {

// A label never shrinks below this share of its size: a box of no size still shows something, and
// no division below can give zero, a negative or NaN.
constexpr float kMinimumScale = 0.01f;
// How much narrower each wrapping attempt is than the last, in the units of the word advances.
constexpr int kWrapStep = 6;

// True for the strong classes R and AL only. Arabic-Indic digits are class AN and do not count,
// while the mark U+200F is class R and does.
bool IsRAndAl(char32_t c) {
  const UCharDirection d = u_charDirection(static_cast<UChar32>(c));
  return d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC;
}

// Guards the costly bidirectional pass: a text without such a character is shown in its logical
// order.
bool AnyRightToLeft(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    // ASCII needs no table lookup.
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    if (IsRAndAl(engine::utf8::Next(text, i))) return true;
  }
  return false;
}

// Looks at the very first character, not the first strong one, so a Hebrew word behind an opening
// bracket gives false.
bool StartsRightToLeft(std::string_view text) {
  if (text.empty()) return false;
  std::size_t i = 0;
  return IsRAndAl(engine::utf8::Next(text, i));
}

bool IsWhiteSpace(char32_t c) {
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

// "<b>", "</color>", "<size=40>", "<color=#FF0000>": the markup a rich-text label hides.
std::size_t TagLength(std::string_view text, std::size_t at) {
  // Gives the tag's length in bytes, or 0 where no tag starts: "<size=40>" gives 9, while "<>",
  // "</>" and "<b >" give 0. A space, quote, dot or hyphen inside ends the match, and such text is
  // measured as ordinary characters.
  if (text[at] != '<') return 0;
  std::size_t i = at + 1;
  if (i < text.size() && text[i] == '/') ++i;
  const std::size_t bodyStart = i;
  while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_' ||
                             text[i] == '=' || text[i] == '#'))
    ++i;
  if (i == bodyStart || i >= text.size() || text[i] != '>') return 0;
  return i + 1 - at;
}

// "{{" and "}}" are one literal brace, in a text with parameters (the formatter reads them so) and in
// one without; single braces ("{0}" with nothing to fill it) stay as they are.
void UnescapeBraces(std::string& text) {
  // Works in place, which is possible because out never runs ahead of i. "{{0}}" becomes "{0}",
  // and "{{{" becomes "{{": the first two make one brace and the third has no partner.
  std::size_t out = 0;
  for (std::size_t i = 0; i < text.size(); ++i, ++out) {
    text[out] = text[i];
    if ((text[i] == '{' || text[i] == '}') && i + 1 < text.size() && text[i + 1] == text[i]) ++i;
  }
  text.resize(out);
}

// NUL and the other control characters a text cannot show (all of C0 but tab and line breaks).
bool IsControl(char32_t c) {
  return c < 0x20 && c != U'\t' && c != U'\n' && c != U'\r';
}

// Replaces control characters and bytes that are not UTF-8 (an unpaired surrogate among them) with
// U+FFFD, as the renderer draws them, so the rest of the text is measured, shaped and drawn as
// usual; false when there was nothing to replace.
bool ReplaceBadCharacters(std::string& text) {
  // The first loop finds the earliest byte that needs a closer look, so plain ASCII returns
  // without building a copy.
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (IsControl(byte) || byte >= 0x80) break;
  }
  if (i == text.size()) return false;
  bool replaced = false;
  std::string clean(text, 0, i);
  while (i < text.size()) {
    bool bad = false;
    const char32_t c = engine::utf8::Next(text, i, &bad);
    // Next advances i past bad bytes too and reports them through the flag; control characters
    // decode correctly and need the separate test.
    replaced = replaced || bad || IsControl(c);
    engine::utf8::Append(clean, IsControl(c) ? engine::utf8::kReplacement : c);
  }
  if (replaced) text.swap(clean);
  return replaced;
}

// The ratio of the room to the need, safe for empty texts and boxes of no size.
float Ratio(float room, float need) {
  // The need is tested first, so an empty text in a box of no size gives 1, not 0. The negated
  // comparisons also catch NaN, which fails every ordering test.
  if (!(need > 0)) return 1;
  if (!(room > 0)) return 0;
  return room / need;
}

}  // namespace

// The service holds a raw pointer to this controller, so it has to be taken back before the object
// goes.
LocalizedLabelController::~LocalizedLabelController() {
  Deinitialize();
}

ILocalizationService* LocalizedLabelController::Service() const {
  return core::Core::GetService<ILocalizationService>();
}

// The font the label has now is kept as its own font. Later font choices start from it, not from a
// replacement set in between.
void LocalizedLabelController::Initialize(ILocalizedLabel* label) {
  label_ = label;
  initialFont_ = label ? label->Font() : nullptr;
  usingReplacementFont_ = false;
  Register();
}

// Called again from UpdateIfDirty, so a label initialised before the service existed still
// registers at a later update.
void LocalizedLabelController::Register() {
  if (registered_) return;
  ILocalizationService* service = Service();
  if (!service) return;
  service->RegisterILanguageChangeObserver(this);
  registeredWith_ = service;
  // A label that updated before the service was ready waits for it.
  if (!service->IsReady()) service->Ready.Add(this, &LocalizedLabelController::OnServiceReady);
}

void LocalizedLabelController::OnServiceReady() {
  // Readiness is awaited once, so the handler is removed before the first real update.
  if (registeredWith_) registeredWith_->Ready.Remove(this, &LocalizedLabelController::OnServiceReady);
  MarkDirty();
  UpdateIfDirty();
}

void LocalizedLabelController::Deinitialize() {
  // The stored pointer is used only while it is still the current service; after the service was
  // replaced or removed it may dangle. A second call finds it null and does nothing here.
  if (registeredWith_ && registeredWith_ == Service()) {
    registeredWith_->Ready.RemoveAll(this);
    if (registered_) registeredWith_->UnregisterILanguageChangeObserver(this);
  }
  registered_ = false;
  registeredWith_ = nullptr;
  // With no label, UpdateIfDirty returns at once, so a late callback cannot reach a label that is
  // gone.
  label_ = nullptr;
}

// [SECTION] Content

void LocalizedLabelController::SetText(std::string_view key, const std::string_view* values,
                                       std::size_t count) {
  useNonLocalizedTextInput = false;
  localizedStringKey.assign(key);
  SetParameters(values, count);
}

void LocalizedLabelController::SetNonLocalizedText(std::string_view text, const std::string_view* values,
                                                   std::size_t count) {
  useNonLocalizedTextInput = true;
  nonLocalizedText.assign(text);
  SetParameters(values, count);
}

void LocalizedLabelController::SetParameters(const std::string_view* values, std::size_t count) {
  // Existing strings are assigned in place, which lets a text that changes often reuse their
  // storage.
  for (std::size_t i = 0; i < count; ++i) {
    if (i < parameters.size())
      parameters[i].assign(values[i]);
    else
      parameters.emplace_back(values[i]);
  }
  MarkDirty();
  UpdateIfDirty();
}

bool LocalizedLabelController::SetParameterValue(int index, std::string_view value) {
  if (index < 0) {
    Log::Error("Index has to be greater than 0");
    return false;
  }
  const auto i = static_cast<std::size_t>(index);
  if (i < parameters.size()) {
    parameters[i].assign(value);
  } else {
    // Slots between the old end and the index become empty strings: with two values, index 4 adds
    // empty ones at 2 and 3 and then the value at 4.
    parameters.resize(i);
    parameters.emplace_back(value);
  }
  MarkDirty();
  UpdateIfDirty();
  return true;
}

// The argument is not needed, as the update asks the service for the active language itself.
void LocalizedLabelController::OnLanguageChanged(const ILanguage&) {
  MarkDirty();
  UpdateIfDirty();
}

void LocalizedLabelController::OnLanguageChanged(std::string_view) {
  MarkDirty();
  UpdateIfDirty();
}

// [SECTION] Translation

void LocalizedLabelController::GetTranslatedString(std::string& into) const {
  const auto formatError = [&](const std::exception& e) {
    Log::ErrorFormat(
        "Incorrect parameters count ({0}) in label using translated string key \"{1}\". FormatException "
        "message: {2}",
        parameters.size(), localizedStringKey, e.what());
  };
  if (useNonLocalizedTextInput) {
    // Without parameters the formatter does not run, so doubled braces are undone by hand. After
    // successful formatting that must not happen again, or a parameter value holding "{{" would
    // lose a brace.
    if (parameters.empty()) {
      into.assign(nonLocalizedText);
      UnescapeBraces(into);
      return;
    }
    try {
      FormatComposite(nonLocalizedText, parameters, into, ActiveCulture(Service()));
    } catch (const FormatError& e) {
      // The formatter may have left a partial result, so the text is assigned afresh, with its
      // placeholders visible.
      formatError(e);
      into.assign(nonLocalizedText);
      UnescapeBraces(into);
    }
    return;
  }
  ILocalizationService* service = Service();
  // With no service to ask, the key itself is the text.
  if (!service) {
    into.assign(localizedStringKey);
    return;
  }
  if (parameters.empty()) {
    service->TryGetString(localizedStringKey, into);
    UnescapeBraces(into);
    return;
  }
  // A translation whose placeholders do not match the parameters shows unformatted, never throws
  // into the screen that set it.
  try {
    service->TryGetStringFormat(localizedStringKey, into, parameters);
  } catch (const FormatError& e) {
    formatError(e);
    service->TryGetString(localizedStringKey, into);
    UnescapeBraces(into);
  }
}

// [SECTION] Update

void LocalizedLabelController::UpdateIfDirty() {
  // Each early return leaves the dirty flag set, so the work is postponed, not lost. A label that
  // was inactive needs another call once it is active.
  if (!isDirty_ || !label_ || !label_->IsActive() || !initialFont_) return;
  Register();
  ILocalizationService* service = Service();
  // Wait for the localization service only, not for the whole framework: a label must not stay blank
  // because some other service failed to start.
  if (service && !service->IsReady()) return;

  const ILanguage* language = service ? service->ActiveLanguage() : nullptr;
  static const std::string kCurrentCulture;
  const std::string& culture = language ? language->CultureInfo() : kCurrentCulture;
  GetTranslatedString(translated_);
  if (ReplaceBadCharacters(translated_) && !reportedBadText_) {
    // Once per label: a text that changes every frame must not flood the log.
    reportedBadText_ = true;
    Log::WarningFormat(
        "Label \"{0}\": its text holds NUL or bytes that are not UTF-8, shown as U+FFFD: \"{1}\"",
        useNonLocalizedTextInput ? std::string_view("(raw text)") : std::string_view(localizedStringKey),
        translated_);
  }
  // Casing comes before splitting and measuring, because it can change both the widths and the
  // byte offsets.
  if (caseFormat == core::TextCaseFormat::Raw)
    cased_.assign(translated_);
  else
    cased_ = core::TextUtility::ToCase(translated_, caseFormat, culture);
  // The words' begin and length index this view of cased_, so cased_ must stay unchanged until the
  // text is built; LogicalLines relies on the same pairing afterwards.
  const std::string_view logical = cased_;

  // visual_ serves only the font check: Arabic is drawn in presentation forms, so those are the
  // characters a font must have. The displayed text is built separately, after wrapping.
  const bool rtl = AnyRightToLeft(logical);
  if (rtl)
    ApplyBidirectional(logical, visual_);
  else
    visual_.assign(logical);

  const engine::Font* font = label_->Font();
  if (!visual_.empty()) {
    // Starting from the initial font lets a label return to it when the language changes back to
    // one it can draw.
    const engine::Font* chosen = initialFont_;
    // The check by language covers only configured translations. Raw text can hold other
    // characters, so its own characters are checked unless the label asks for the language's font.
    if (useNonLocalizedTextInput && !useLanguageFontForNonLocalized)
      chosen = FontUtility::ValidateText(initialFont_, visual_);
    else if (service && language)
      chosen = service->FontSupportsLanguage(initialFont_, language) ? initialFont_
                                                                     : FontUtility::FallbackFor(initialFont_);
    else
      chosen = FontUtility::ValidateText(initialFont_, visual_);
    if (chosen != font) {
      usingReplacementFont_ = chosen != initialFont_;
      // The font must be set before the split below, because GetLogicalTextStructure measures with
      // the font it reads back from the label.
      label_->SetFont(chosen);
      font = chosen;
    }
  }
  if (!font) font = initialFont_;

  const int size = std::max(1, label_->FontSize());
  const int space = font->Advance(U' ', size);
  GetLogicalTextStructure(logical, space, text_);
  const float lineHeight = GetRealLineHeight(font);

  float scale = 1;
  wrapped_ = &text_;
  if (label_->Resize() && !logical.empty()) {
    // A scale below 1 means the text does not fit as it stands; only then is wrapping tried.
    const float s = GetResizeScale(text_, space, lineHeight);
    if (s < 1) scale = WrapText(text_, s, wrapped_, space, lineHeight);
  }
  // Clamping alone would let NaN through, hence the test for a finite value first.
  scale_ = std::clamp(std::isfinite(scale) ? scale : 1.0f, kMinimumScale, 1.0f);
  // The preferred size is that of the wrapped text at full font size; scale_ is not included in
  // it.
  const Bounds bounds =
      CalculateBounds(font, *wrapped_, label_->LineSpacing(), label_->FontSize(), 1, space, lineHeight);
  preferredWidth_ = bounds.width;
  preferredHeight_ = bounds.height;

  // Lines are broken in logical order and reordered afterwards. Breaking an already reordered
  // right-to-left text would put its opening words on the last line.
  BuildText(logical, *wrapped_, out_);
  if (rtl) {
    ApplyBidirectional(out_, bidiOut_);
    out_.swap(bidiOut_);
  }
  label_->ApplyScale(scale_);
  label_->SetDisplayedText(out_);
  label_->Updated();
  isDirty_ = false;
}

// [SECTION] Measuring

void LocalizedLabelController::MeasureWord(std::string_view logical, Word& word, const engine::Font& font,
                                           int size) {
  const std::string_view raw = logical.substr(word.begin, word.length);
  word.isNonWhitespace = false;
  for (std::size_t i = 0; i < raw.size() && !word.isNonWhitespace;)
    word.isNonWhitespace = !IsWhiteSpace(engine::utf8::Next(raw, i));
  word.advance = 0;
  word.maxHeight = 0;
  // A word of white space only keeps a zero advance; the bounds and the wrapping skip it.
  if (!word.isNonWhitespace) return;
  std::string_view measured = raw;
  // Tags are left out for measuring only, so "<b>Hi</b>" is as wide as "Hi" while BuildText still
  // writes the whole markup.
  if (label_ && label_->SupportRichText()) {
    measured_.clear();
    for (std::size_t i = 0; i < raw.size();) {
      if (const std::size_t tag = TagLength(raw, i)) {
        i += tag;
      } else {
        measured_.push_back(raw[i++]);
      }
    }
    measured = measured_;
  }
  // Joined Arabic letters differ in width from isolated ones, so the shaped word is measured.
  // bidiOut_ is free to use here, since UpdateIfDirty needs it only after all measuring.
  if (AnyRightToLeft(measured)) {
    ApplyBidirectional(measured, bidiOut_);
    measured = bidiOut_;
  }
  for (std::size_t i = 0; i < measured.size();) {
    const char32_t c = engine::utf8::Next(measured, i);
    if (FontUtility::IsBidiControl(c)) continue;
    // A combining mark sits on its letter and takes no room of its own, as the renderer places it.
    const int8_t type = u_charType(static_cast<UChar32>(c));
    if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK) continue;
    word.advance += font.Advance(c, size);
    word.maxHeight = std::max(word.maxHeight, font.GlyphHeight(c, size));
  }
}

void LocalizedLabelController::GetLogicalTextStructure(std::string_view text, int space, Paragraph& into) {
  into.words.clear();
  into.lines = 0;
  into.longestLineLength = 0;
  into.longestWordLength = 0;
  const engine::Font* font = label_ ? label_->Font() : initialFont_;
  if (!font) font = FontUtility::DefaultFont();
  const int size = std::max(1, label_ ? label_->FontSize() : engine::Font::kBaseSize);

  std::size_t lineStart = 0;
  while (true) {
    // Lines end at "\r\n", "\n" or "\r"; empty lines count.
    std::size_t lineEnd = lineStart;
    while (lineEnd < text.size() && text[lineEnd] != '\n' && text[lineEnd] != '\r')
      ++lineEnd;
    // A marker word stands between lines, not after each: "a\n\nb" gives a, marker, marker, b and
    // three lines. An empty text gives one line and no words.
    if (into.lines > 0) into.words.push_back(Word{.isNewLine = true});
    ++into.lines;

    int lineLength = 0;
    bool spaceBefore = false;  // the previous word of the line had a separator after it
    const auto addWord = [&](std::size_t begin, std::size_t end, bool appendSpace) {
      Word word;
      word.begin = static_cast<std::uint32_t>(begin);
      word.length = static_cast<std::uint32_t>(end - begin);
      word.appendSpace = appendSpace;
      MeasureWord(text, word, *font, size);
      // Only a separator that was dropped takes room: nothing is drawn after "、", "。" or "，".
      if (spaceBefore) lineLength += space;
      lineLength += word.advance;
      spaceBefore = appendSpace;
      into.longestWordLength = std::max(into.longestWordLength, word.advance);
      into.words.push_back(word);
    };
    std::size_t wordStart = lineStart;
    for (std::size_t i = lineStart; i < lineEnd;) {
      const std::size_t at = i;
      const char32_t c = engine::utf8::Next(text, i);
      // An inclusive split character stays at the end of its word and no space follows it. An
      // exclusive one is dropped and remembered as appendSpace, so a run of them shrinks to one
      // space and those at a line's start vanish.
      if (IsInclusiveSplit(c)) {
        addWord(wordStart, i, false);
        wordStart = i;
      } else if (IsExclusiveSplit(c)) {
        if (at > wordStart) addWord(wordStart, at, true);
        wordStart = i;
      }
    }
    // The last word also claims a space after it, but no space is counted or written before a line
    // break or the end.
    if (lineEnd > wordStart) addWord(wordStart, lineEnd, true);
    into.longestLineLength = std::max(into.longestLineLength, lineLength);

    // The test comes after the line is stored, so a text ending in a line break gets a final empty
    // line. "\r\n" is stepped over as one break.
    if (lineEnd >= text.size()) break;
    lineStart =
        lineEnd + (text[lineEnd] == '\r' && lineEnd + 1 < text.size() && text[lineEnd + 1] == '\n' ? 2 : 1);
  }
}

float LocalizedLabelController::GetRealLineHeight(const engine::Font* font) const {
  if (!font) return 0;
  ILocalizationService* service = Service();
  const LocalizationConfigNode* node = service ? service->ConfigNode() : nullptr;
  const FontConfiguration* configuration = node ? node->FontConfigurationOf(font->Name()) : nullptr;
  // The configured offset for this font is added to its line height, or 1 when the font has no
  // configuration.
  return font->LineHeight() + (configuration ? configuration->lineHeightOffset : 1.0f);
}

LocalizedLabelController::Bounds LocalizedLabelController::CalculateBounds(const engine::Font* font,
                                                                           const Paragraph& paragraph,
                                                                           float lineSpacing, int fontSize,
                                                                           float characterSize, int space,
                                                                           float lineHeight) const {
  if (!label_ || !font) return {};
  int longest = 0, line = 0;
  bool spaceBefore = false;
  for (const Word& word : paragraph.words) {
    if (word.isNewLine) {
      longest = std::max(longest, line);
      line = 0;
      spaceBefore = false;
      continue;
    }
    if (!word.isNonWhitespace) continue;
    // A space counts only once another drawn word follows on the same line, so trailing spaces
    // never widen the text.
    if (spaceBefore) line += space;
    line += word.advance;
    spaceBefore = word.appendSpace;
  }
  longest = std::max(longest, line);
  const float k = label_->FontPixelScale() * characterSize;
  const auto lines = static_cast<float>(paragraph.lines);
  const auto base = static_cast<float>(font->BaseSize());
  // A dynamic font's advances are already taken at the label's size, so only the pixel scale
  // applies to the width. Otherwise both sides are scaled by fontSize / base: at size 16 with base
  // 32, a longest line of 200 counts as 100 before the pixel scale.
  if (font->Dynamic())
    return {k * static_cast<float>(longest),
            k * (lineHeight / base) * static_cast<float>(fontSize) * lines * lineSpacing};
  const float r = static_cast<float>(fontSize) / base;
  return {k * r * static_cast<float>(longest), k * r * font->LineHeight() * lines * lineSpacing};
}

float LocalizedLabelController::GetResizeScale(const Paragraph& paragraph, int space,
                                               float lineHeight) const {
  if (paragraph.lines == 0 || !label_) return 0;
  const Bounds b = CalculateBounds(label_->Font(), paragraph, label_->LineSpacing(), label_->FontSize(), 1,
                                   space, lineHeight);
  // The tighter side decides and nothing is enlarged: a text of 400 by 50 in a box of 200 by 100
  // gives min(1, 0.5, 2) = 0.5.
  return std::min({1.0f, Ratio(label_->MaximumWidth(), b.width), Ratio(label_->MaximumHeight(), b.height)});
}

// [SECTION] Wrapping

void LocalizedLabelController::GetWrappedText(const Paragraph& source, int target, int space,
                                              Paragraph& into) {
  // Fills each line greedily and keeps the source's own breaks. With target 100, space 10 and
  // words of 60, 30 and 40, the second ends at exactly 100 and stays; the third would end at 150
  // and starts a new line.
  into.words.clear();
  into.lines = source.words.empty() ? 0 : 1;
  into.longestLineLength = 0;
  into.longestWordLength = source.longestWordLength;
  int x = 0, gap = 0;
  for (const Word& word : source.words) {
    if (word.isNewLine) {
      into.words.push_back(word);
      into.longestLineLength = std::max(into.longestLineLength, x);
      ++into.lines;
      x = 0;
      gap = 0;
      continue;
    }
    if (!word.isNonWhitespace) continue;
    int start = x + gap;
    // The x > 0 test keeps a word wider than the target alone on its line instead of putting an
    // empty line before it.
    if (start + word.advance > target && x > 0) {
      into.words.push_back(Word{.isNewLine = true});
      ++into.lines;
      into.longestLineLength = std::max(into.longestLineLength, x);
      start = 0;
    }
    into.words.push_back(word);
    x = start + word.advance;
    gap = word.appendSpace ? space : 0;
  }
  into.longestLineLength = std::max(into.longestLineLength, x);
}

float LocalizedLabelController::WrapText(const Paragraph& source, float s, const Paragraph*& wrapped,
                                         int space, float lineHeight) {
  wrapped = &source;
  if (wrapMode == WrapMode::NotAllowed) return s;
  // Narrower lines lower the width but add height, so the loop below tries ever smaller widths and
  // keeps the one with the largest scale.
  s = GetResizeScale(source, space, lineHeight);
  if (s >= 1) return 1;
  const Paragraph* best = &source;
  int target = source.longestLineLength - kWrapStep;
  int next = 0;  // the scratch paragraph the next candidate goes into
  if (source.longestWordLength + kWrapStep < target) {
    // A worse scale may be followed by a better one, so some are tolerated in a row. With a
    // longest word of 40, 40 / 6 + 1 allows 7, and the eighth ends the search; an equal scale
    // neither counts nor resets.
    const int allowedMisses = source.longestWordLength / kWrapStep + 1;
    int misses = 0;
    do {
      Paragraph& candidate = scratch_[next];
      GetWrappedText(source, target, space, candidate);
      // A narrower target never needs fewer lines, so no later candidate could meet the limit
      // either.
      if (maxWrapLines > 0 && candidate.lines > maxWrapLines) break;
      const float c = GetResizeScale(candidate, space, lineHeight);
      // Jumps to the width really used, as targets down to it would break the text identically: a
      // target of 94 whose longest line is 70 continues at 64.
      target = std::min(target, candidate.longestLineLength);
      if (c < s) {
        if (++misses > allowedMisses) break;
      } else if (c != s) {
        best = &candidate;
        // The best candidate keeps its scratch paragraph and the next goes into the other one, so
        // it is not overwritten.
        next = 1 - next;
        misses = 0;
        if (c >= 1) {
          s = 1;
          break;
        }
        s = c;
      }
      target -= kWrapStep;
    } while (target > source.longestWordLength + kWrapStep);
  }
  wrapped = best;
  return s;
}

void LocalizedLabelController::BuildText(std::string_view logical, const Paragraph& paragraph,
                                         std::string& into) const {
  into.clear();
  // An empty text has no first word to look at.
  bool rtlStart = false;
  // The first word decides for the whole text, so later lines keep the direction of the first.
  for (const Word& word : paragraph.words) {
    if (word.isNewLine) continue;
    rtlStart = StartsRightToLeft(logical.substr(word.begin, word.length));
    break;
  }
  const Word* previous = nullptr;
  for (const Word& word : paragraph.words) {
    if (word.isNewLine) {
      into.push_back('\n');
      // The mark makes the bidirectional algorithm treat the new line as right to left even if
      // wrapping put a number or a Latin word at its start. The first line already begins with a
      // right-to-left character.
      if (rtlStart) into.append("\u200F");
    } else {
      if (previous && !previous->isNewLine && previous->appendSpace) into.push_back(' ');
      into.append(logical.substr(word.begin, word.length));
    }
    previous = &word;
  }
}

// [SECTION] Reports

std::vector<std::string> LocalizedLabelController::LogicalLines() const {
  std::vector<std::string> lines;
  // Before the first update there is no paragraph, so the list is empty; after updating an empty
  // text it holds one empty line.
  if (!wrapped_) return lines;
  std::string built;
  BuildText(cased_, *wrapped_, built);
  std::size_t start = 0;
  while (true) {
    const std::size_t end = built.find('\n', start);
    std::string line = built.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Takes off the mark BuildText puts after a break; U+200F is three bytes in UTF-8.
    if (line.rfind("\u200F", 0) == 0) line.erase(0, 3);
    lines.push_back(std::move(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::string LocalizedLabelController::LanguageName() const {
  ILocalizationService* service = Service();
  const ILanguage* language = service ? service->ActiveLanguage() : nullptr;
  return language ? language->Name() : std::string();
}

}  // namespace framework::localization
