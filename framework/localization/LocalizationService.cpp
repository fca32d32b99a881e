#include "framework/localization/LocalizationService.h"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/ushape.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "engine/Application.h"
#include "engine/Utf8.h"
#include "framework/core/Core.h"
#include "framework/core/Exceptions.h"
#include "framework/localization/FontUtility.h"
#include "framework/logging/Log.h"

namespace framework::localization {

using logging::Log;

namespace {

constexpr const char* kNotDefined =
    "Language to set is null, or the used language identifier is incorrect and the language is not defined "
    "in "
    "Config";

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Matches anywhere in the name, so an entry such as "English (UK)" also qualifies as the English
// fallback.
bool ContainsEnglish(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("english") != std::string::npos;
}

// Counts strong right-to-left letters only. Digits and punctuation, Arabic digits included, have
// other direction classes and give false.
bool IsRAndAl(UChar32 c) {
  const UCharDirection d = u_charDirection(c);
  return d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC;
}

// The buffers of one thread's bidi runs, kept so that a label updating every frame reuses them.
struct BidiScratch {
  std::u16string source, letters, shaped, logical, visual;
  std::vector<std::pair<int32_t, UChar>> marks;  // (index of the base in `letters`, mark)
  UBiDi* bidi = nullptr;
  BidiScratch() { bidi = ubidi_open(); }
  ~BidiScratch() {
    if (bidi) ubidi_close(bidi);
  }
  BidiScratch(const BidiScratch&) = delete;
  BidiScratch& operator=(const BidiScratch&) = delete;
};

// Runs an ICU call that fills a UTF-16 buffer, growing the buffer once when it was too small.
template <class Call>
bool FillBuffer(std::u16string& buffer, std::size_t guess, Call&& call) {
  // Growing to the guess first makes the common case a single call. On overflow ICU still reports
  // the full length, so the second call gets exactly the room it needs.
  if (buffer.size() < guess) buffer.resize(guess);
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = call(reinterpret_cast<UChar*>(buffer.data()), static_cast<int32_t>(buffer.size()), status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    buffer.resize(static_cast<std::size_t>(length));
    status = U_ZERO_ERROR;
    length = call(reinterpret_cast<UChar*>(buffer.data()), static_cast<int32_t>(buffer.size()), status);
  }
  // On failure the buffer's content is not to be used; the callers go on with the text of the
  // previous stage.
  if (U_FAILURE(status)) return false;
  buffer.resize(static_cast<std::size_t>(length));
  return true;
}

bool IsMark(UChar c) {
  const int8_t type = u_charType(c);
  return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK;
}

bool IsLamAlef(UChar c) {
  return c >= 0xFEF5 && c <= 0xFEFC;
}

bool IsAlef(UChar c) {
  return c == 0x0622 || c == 0x0623 || c == 0x0625 || c == 0x0627;
}

// Arabic letters into their presentation forms, with the marks (harakat, shadda, tanween) kept as
// combining characters after their letters. u_shapeArabic would turn every mark into a spacing
// presentation form of its own, so the marks leave the text while the letters are shaped (they are
// transparent to joining, so the letters join as they would with them) and come back after the
// form of their letter; the marks of a lam and its alef both go on their lam-alef ligature.
void ShapeKeepingMarks(const UChar* text, int32_t length, BidiScratch& scratch, std::u16string& into) {
  auto& letters = scratch.letters;
  auto& marks = scratch.marks;
  letters.clear();
  marks.clear();
  for (int32_t i = 0; i < length; ++i) {
    if (IsMark(text[i]) && !letters.empty())
      marks.emplace_back(static_cast<int32_t>(letters.size()) - 1, text[i]);
    else
      letters.push_back(static_cast<char16_t>(text[i]));
  }
  const auto* source = reinterpret_cast<const UChar*>(letters.data());
  const auto count = static_cast<int32_t>(letters.size());
  const bool shaped =
      FillBuffer(scratch.shaped, letters.size() + 8, [&](UChar* dest, int32_t capacity, UErrorCode& status) {
        return u_shapeArabic(
            source, count, dest, capacity,
            U_SHAPE_LETTERS_SHAPE | U_SHAPE_TEXT_DIRECTION_LOGICAL | U_SHAPE_LENGTH_GROW_SHRINK, &status);
      });
  const std::u16string& forms = scratch.shaped;
  into.clear();
  std::size_t mark = 0;
  int32_t letter = 0;
  for (std::size_t form = 0; shaped && form < forms.size() && letter < count; ++form) {
    // Every letter has one form, but a lam and the alef after it share their ligature.
    const bool ligature = IsLamAlef(forms[form]) && letters[letter] == 0x0644 && letter + 1 < count &&
                          IsAlef(letters[letter + 1]);
    letter += ligature ? 2 : 1;
    into.push_back(forms[form]);
    for (; mark < marks.size() && marks[mark].first < letter; ++mark)
      into.push_back(marks[mark].second);
  }
  if (shaped && letter == count && into.size() == forms.size() + marks.size()) return;
  // Shaping failed or came out in a way the walk above cannot follow: the letters as they are.
  into.assign(reinterpret_cast<const char16_t*>(text), static_cast<std::size_t>(length));
}

// The ISO 15924 script a culture's language is usually written in ("th-TH" → "Thai").
std::string LikelyScript(const std::string& culture) {
  // One status runs through all three calls, because ICU functions return at once when handed a
  // failed status; testing it at the end is enough. "th-TH" becomes "th_TH", then "th_Thai_TH",
  // and the script is "Thai".
  UErrorCode status = U_ZERO_ERROR;
  char locale[ULOC_FULLNAME_CAPACITY] = {};
  uloc_forLanguageTag(culture.c_str(), locale, sizeof locale, nullptr, &status);
  char maximized[ULOC_FULLNAME_CAPACITY] = {};
  uloc_addLikelySubtags(locale, maximized, sizeof maximized, &status);
  char script[ULOC_SCRIPT_CAPACITY] = {};
  uloc_getScript(maximized, script, sizeof script, &status);
  return U_SUCCESS(status) ? std::string(script) : std::string();
}

}  // namespace

// [SECTION] Right-to-left text

void ApplyBidirectional(std::string_view text, std::string& out) {
  out.clear();
  if (text.empty()) return;
  thread_local BidiScratch scratch;
  auto& source = scratch.source;
  // Slot 0 holds a right-to-left mark for a text that starts right to left, so that the paragraph
  // reads right to left even when a neutral (a digit, a bracket) ends up first.
  engine::utf8::ToUtf16(text, scratch.visual);
  source.assign(1, u'\u200F');
  source.append(scratch.visual);
  UChar32 first = 0;
  U16_GET(source.data(), 1, 1, static_cast<int32_t>(source.size()), first);
  const bool rtl = IsRAndAl(first);
  const UChar* from = reinterpret_cast<const UChar*>(source.data()) + (rtl ? 0 : 1);
  const auto fromLength = static_cast<int32_t>(source.size() - (rtl ? 0 : 1));

  // Shape first, in logical order.
  ShapeKeepingMarks(from, fromLength, scratch, scratch.logical);
  const auto* logical = reinterpret_cast<const UChar*>(scratch.logical.data());
  const auto logicalLength = static_cast<int32_t>(scratch.logical.size());

  // Every line is its own paragraph; without orderParagraphsLTR a right-to-left text would come out
  // with its lines swapped. Marks stay after their bases in the display order, for the renderer to
  // place them on their letters.
  bool reordered = false;
  if (scratch.bidi) {
    UErrorCode status = U_ZERO_ERROR;
    ubidi_orderParagraphsLTR(scratch.bidi, true);
    ubidi_setPara(scratch.bidi, logical, logicalLength, UBIDI_DEFAULT_LTR, nullptr, &status);
    if (U_SUCCESS(status))
      reordered =
          FillBuffer(scratch.visual, static_cast<std::size_t>(logicalLength) + 8,
                     [&](UChar* dest, int32_t capacity, UErrorCode& s) {
                       return ubidi_writeReordered(scratch.bidi, dest, capacity,
                                                   UBIDI_DO_MIRRORING | UBIDI_KEEP_BASE_COMBINING, &s);
                     });
  }
  const UChar* visual = reordered ? reinterpret_cast<const UChar*>(scratch.visual.data()) : logical;
  const int32_t visualLength = reordered ? static_cast<int32_t>(scratch.visual.size()) : logicalLength;
  for (int32_t i = 0; i < visualLength;) {
    UChar32 c = 0;
    U16_NEXT(visual, i, visualLength, c);
    engine::utf8::Append(out, static_cast<char32_t>(c));
  }
}

std::string LocalizationService::ApplyBiDi(std::string_view text) const {
  std::string out;
  ApplyBidirectional(text, out);
  return out;
}

// [SECTION] Start-up and the language choice

engine::Task<> LocalizationService::InitializeAsync() {
  // ICU carries its own Unicode data, so there is no bidi resource to load here.
  auto& config = core::Core::Config();
  // Must come before Load, so that the controller starts with the imported texts already in the
  // tree.
  LocalizationConfigNodeController::ImportTranslationFiles(config);
  // With false, unsupported languages stay out of GetAllLanguages, so neither the start-up choice
  // nor SetActiveLanguage can pick one.
  controller_.Load(&config, false);
  // Scripts no built-in face draws join the fallback font when a language needs them.
  for (const ILanguage* language : controller_.GetAllLanguages()) {
    const std::string script = LikelyScript(language->CultureInfo());
    if (script == "Thai" || script == "Deva") engine::Fonts::RequireScript(script);
  }
  // Set before the language is chosen, so observers called during that choice already find the
  // service ready. Ready listeners run afterwards and can read the active language.
  ready_ = true;
  if (!controller_.GetAllLanguages().empty()) ChooseInitialLanguage();
  Ready.Invoke();
  co_return;
}

// Returns null without a log line, unlike the controller's GetLanguage, because the start-up
// choice tries names that may well be absent.
const ILanguage* LocalizationService::FindUsable(std::string_view name) const {
  for (const ILanguage* language : controller_.GetAllLanguages())
    if (EqualsIgnoringCase(language->Name(), name)) return language;
  return nullptr;
}

// Tries in turn the forced default or the system language, the configured default, the first name
// containing "english", and the first usable language. With a system language "Czech" that is not
// configured and a default of "French" that is, French is chosen.
void LocalizationService::ChooseInitialLanguage() {
  const LocalizationConfigNode* node = controller_.ConfigNode();
  const std::string initial =
      node && node->forceDefaultLanguage ? node->defaultLanguage : engine::Application::SystemLanguage();
  Log::InfoFormat("Resolved initial language identifier: '{0}'.", initial);
  // Without a data service the identifier lives in memory: it is resolved again at every start.
  activeLanguageProperty_ = initial;
  Log::InfoFormat("Language identifier after save: '{0}'.", activeLanguageProperty_);
  if (!FindUsable(activeLanguageProperty_)) {
    const auto& usable = controller_.GetAllLanguages();
    std::string chosen = node ? node->defaultLanguage : std::string();
    if (!FindUsable(chosen)) {
      const auto english = std::find_if(usable.begin(), usable.end(),
                                        [](const ILanguage* l) { return ContainsEnglish(l->Name()); });
      chosen = english != usable.end() ? (*english)->Name()
               : usable.empty()        ? std::string()
                                       : usable.front()->Name();
    }
    activeLanguageProperty_ = chosen;
    Log::InfoFormat("Language identifier after fallback: '{0}'.", activeLanguageProperty_);
  }
  Log::InfoFormat("Starting localization with language identifier '{0}'.", activeLanguageProperty_);
  if (const ILanguage* language = FindUsable(activeLanguageProperty_))
    SetActiveLanguage(language);
  else
    Log::Error(kNotDefined);
}

bool LocalizationService::SetActiveLanguage(const ILanguage* language) {
  if (!language) {
    // A bad name from a menu or a component must not take the program down: the language stays.
    Log::Error(kNotDefined);
    return false;
  }
  if (language == activeLanguage_) return true;
  const ILanguage* usable = FindUsable(language->Name());
  const auto& all = controller_.GetAllLanguages();
  if (!usable || std::find(all.begin(), all.end(), language) == all.end()) {
    Log::ErrorFormat("Attempting to set language '{0}' but it is not defined in Config", language->Name());
    return false;
  }
  activeLanguage_ = language;
  activeLanguageProperty_ = language->Name();
  // CJK in the forms its readers expect, before any label lays itself out again.
  engine::Fonts::SetHanVariant(language->CultureInfo());
  // Observers are told from a copy, outside the lock, so one may register or unregister others
  // (or itself) while it handles the change.
  std::vector<ILanguageChangeObserver*> observers;
  {
    std::lock_guard lock(observersLock_);
    observers.assign(languageChangeObservers_.begin(), languageChangeObservers_.end());
  }
  for (ILanguageChangeObserver* observer : observers) {
    {
      std::lock_guard lock(observersLock_);
      if (!std::binary_search(languageChangeObservers_.begin(), languageChangeObservers_.end(), observer))
        continue;  // unregistered by an earlier one
    }
    observer->OnLanguageChanged(*activeLanguage_);
  }
  LanguageChanged.Invoke(*usable);
  return true;
}

bool LocalizationService::SetActiveLanguage(std::string_view name) {
  // An unknown or unsupported name arrives as null, which the pointer overload logs and answers
  // with false, leaving the language as it was.
  return SetActiveLanguage(controller_.GetLanguage(name));
}

std::string LocalizationService::GetString(std::string_view key, std::string_view language) const {
  // An unknown language becomes null here, and the controller then answers with the key itself or
  // its debug text.
  return controller_.GetString(key, controller_.GetLanguage(language));
}

std::vector<std::string> LocalizationService::GetAllLanguageNames() const {
  std::vector<std::string> names;
  for (const ILanguage* language : controller_.GetAllLanguages())
    names.push_back(language->Name());
  return names;
}

// [SECTION] Fonts

bool LocalizationService::FontSupportsLanguage(const engine::Font* font, const ILanguage* language) {
  if (!language) {
    core::Exceptions::Throw(std::invalid_argument("Language cannot be null (Parameter 'language')"));
    return false;
  }
  if (!font) {
    core::Exceptions::Throw(std::invalid_argument("Font to validate cannot be null (Parameter 'font')"));
    return false;
  }
  if (const LocalizationConfigNode* node = controller_.ConfigNode()) {
    for (const auto& configuration : node->fontsConfiguration) {
      if (configuration.fontName != font->Name()) continue;
      for (const auto& unsupported : configuration.unsupportedLanguages)
        if (EqualsIgnoringCase(unsupported, language->Name())) return false;
    }
  }
  auto [it, inserted] = fontSupport_.try_emplace(font->Name());
  FontValidationData& data = it->second;
  if (data.checkedLanguages.insert(language->Name()).second) {
    bool supported = true;
    for (const std::string& text : controller_.GetAllStrings(language)) {
      bool inPlaceholder = false;
      for (std::size_t i = 0; i < text.size() && supported;) {
        const std::size_t start = i;
        const char32_t c = engine::utf8::Next(text, i);
        if (inPlaceholder) {
          if (c == U'}')
            inPlaceholder = false;
          else if (c == U'{')
            Log::WarningFormat("Incorrect curly brackets sequence in phrase '{0}'", text);
          continue;
        }
        if (c == U'{' || c == U'}') {
          if (i < text.size() && text[i] == static_cast<char>(c)) {
            ++i;  // a doubled brace is one literal brace: test it below
          } else if (c == U'{') {
            inPlaceholder = true;
            continue;
          } else {
            Log::WarningFormat("Incorrect curly brackets sequence in phrase '{0}'", text);
            continue;
          }
        }
        if (!FontUtility::FontHasCharacter(*font, c)) {
          Log::WarningFormat("Unsupported character '{0}' ({1}) in text \"{2}\"",
                             text.substr(start, i - start), static_cast<std::uint32_t>(c), text);
          supported = false;
        }
      }
      if (!supported) break;
    }
    if (supported) data.supportedLanguage.insert(language->Name());
  }
  return data.supportedLanguage.contains(language->Name());
}

bool LocalizationService::ValidateFont(const engine::Font* font, std::string_view language) {
  const ILanguage* found = controller_.GetLanguage(language);
  return found && FontSupportsLanguage(font, found);
}

const engine::Font* LocalizationService::ValidateFontForCurrentLanguage(const engine::Font* font) {
  // Null is tested before the call because FontSupportsLanguage treats a null font or language as
  // an invalid argument. Without an active language the answer is the default font, which is not
  // checked itself.
  if (font && activeLanguage_ && FontSupportsLanguage(font, activeLanguage_)) return font;
  return FontUtility::DefaultFont();
}

// [SECTION] Observers

void LocalizationService::RegisterILanguageChangeObserver(ILanguageChangeObserver* observer) {
  if (!observer) return;
  {
    std::lock_guard lock(observersLock_);
    const auto at = std::lower_bound(languageChangeObservers_.begin(), languageChangeObservers_.end(), observer);
    if (at == languageChangeObservers_.end() || *at != observer) languageChangeObservers_.insert(at, observer);
  }
  observer->OnRegisteredToLanguageChanges();
}

void LocalizationService::UnregisterILanguageChangeObserver(ILanguageChangeObserver* observer) {
  if (!observer) return;
  {
    std::lock_guard lock(observersLock_);
    const auto at = std::lower_bound(languageChangeObservers_.begin(), languageChangeObservers_.end(), observer);
    if (at != languageChangeObservers_.end() && *at == observer) languageChangeObservers_.erase(at);
  }
  observer->OnUnregisteredFromLanguageChanges();
}

void LocalizationService::OnDeinitialize() {
  // Works from a copy because each unregistration erases from the set that would otherwise be
  // walked.
  std::vector<ILanguageChangeObserver*> observers;
  {
    std::lock_guard lock(observersLock_);
    observers.assign(languageChangeObservers_.begin(), languageChangeObservers_.end());
  }
  for (ILanguageChangeObserver* observer : observers)
    UnregisterILanguageChangeObserver(observer);
  activeLanguage_ = nullptr;
  ready_ = false;
}

}  // namespace framework::localization
