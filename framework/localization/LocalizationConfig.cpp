/*
 * Turns the localization node of the config into languages and answers lookups of translated
 * texts. Load copies the node's languages and keeps the translation tree, where a language's texts
 * sit under its lower-cased name. Both TryGet methods reach an entry through Find, and the plain
 * Get methods wrap them. ImportTranslationFiles adds texts from JSON resources to the same place
 * in the config and leaves existing ones alone. A language settles the culture for formatting its
 * texts on first demand and then remembers it.
 */
#include "framework/localization/LocalizationConfig.h"

#include <unicode/locid.h>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "engine/Application.h"
#include "engine/BoundedInput.h"
#include "framework/logging/Log.h"

namespace framework::localization {

using logging::Log;

namespace {

// Works byte by byte. The lambda takes an unsigned char because std::tolower is undefined for most
// negative values, which bytes of UTF-8 text can have as plain char.
std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes must be compared first: std::equal reads b for as long as a lasts.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

struct CultureEntry {
  std::string_view language, culture;
};
// Cultures for languages whose config entry names none. The name must match exactly, case
// included: "German" gives "de-DE", "german" gives nothing.
constexpr CultureEntry kCultureInfos[] = {
    {"English", "en-US"},
    {"Arabic", "ar-SA"},
    {"ChineseSimplified", "zh-CN"},
    {"ChineseTraditional", "zh-HK"},
    {"Danish", "da-DK"},
    {"Dutch", "nl-NL"},
    {"Finnish", "fi-FI"},
    {"French", "fr-FR"},
    {"Hindi", "hi-IN"},
    {"Indonesian", "id-ID"},
    {"Italian", "it-IT"},
    {"Japanese", "ja-JP"},
    {"Korean", "ko-KR"},
    {"Malay", "ms-MY"},
    {"Norwegian", "nb-NO"},
    {"German", "de-DE"},
    {"Polish", "pl-PL"},
    {"Portuguese", "pt-PT"},
    {"Russian", "ru-RU"},
    {"Spanish", "es-ES"},
    {"Swedish", "sv-SE"},
    {"Thai", "th-TH"},
    {"Turkish", "tr-TR"},
    {"Vietnamese", "vi-VN"},
};

}  // namespace

// [SECTION] Languages

std::string_view Language::CultureOf(std::string_view languageName) {
  // The result views a string literal and so stays valid for the whole run. An empty one sends
  // CultureInfo on to the device's culture.
  for (const auto& entry : kCultureInfos)
    if (entry.language == languageName) return entry.culture;
  return {};
}

bool Language::IsValidCulture(std::string_view culture) {
  if (culture.empty()) return false;
  std::string tag(culture);
  // Both separators are accepted, so "de_DE" is tested as "de-DE".
  std::replace(tag.begin(), tag.end(), '_', '-');
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
  // A malformed tag shows up in the status or as a bogus locale. A well-formed tag can still name
  // a language ICU doesn't know; that has no three-letter code, so the last test rejects it.
  return U_SUCCESS(status) && !locale.isBogus() && *locale.getLanguage() != '\0' &&
         *locale.getISO3Language() != '\0';
}

// An empty result means the device offers no usable culture, and CultureInfo then ends at the
// invariant one.
std::string Language::CurrentCulture() {
  const icu::Locale& current = icu::Locale::getDefault();
  // ICU reads the "C" and "POSIX" locales as en_US_POSIX: no culture was chosen.
  if (std::string_view(current.getVariant()) == "POSIX" || *current.getLanguage() == '\0') return {};
  UErrorCode status = U_ZERO_ERROR;
  std::string tag = current.toLanguageTag<std::string>(status);
  return U_SUCCESS(status) ? tag : std::string();
}

// Takes the first non-empty of cultureInfoName, the table and the device's culture. Only that one
// is checked, so an invalid cultureInfoName leads straight to the invariant culture and not to the
// table. Turkish without a cultureInfoName gives "tr-TR", and "pt_BR" comes out as "pt-BR".
const std::string& Language::CultureInfo() const {
  if (cultureInfo_) return *cultureInfo_;
  // The language's own culture comes before the device's: a Turkish text must case as Turkish
  // whatever the device's locale is.
  std::string chosen = cultureInfoName;
  if (chosen.empty()) chosen = std::string(CultureOf(name));
  if (chosen.empty()) chosen = CurrentCulture();
  if (!IsValidCulture(chosen)) chosen = std::string(kInvariantCulture);
  std::replace(chosen.begin(), chosen.end(), '_', '-');
  // Remembered because formatted lookups ask for it each time. The returned reference points into
  // this field and holds until the field is reset.
  cultureInfo_ = std::move(chosen);
  return *cultureInfo_;
}

void Language::ReadFields(const core::ConfigReader& reader) {
  reader.Read("name", name);
  reader.Read("isSupported", isSupported);
  reader.Read("translatedName", translatedName);
  reader.Read("rightToLeft", rightToLeft);
  reader.Read("cultureInfoName", cultureInfoName);
  // The remembered culture came from the name and cultureInfoName just replaced, so it has to be
  // worked out again.
  cultureInfo_.reset();
}

void FontConfiguration::ReadFields(const core::ConfigReader& reader) {
  reader.Read("fontName", fontName);
  reader.Read("lineHeightOffset", lineHeightOffset);
  reader.Read("unsupportedLanguages", unsupportedLanguages);
}

// [SECTION] Translations

void TranslationKeyValue::ReadFields(const core::ConfigReader& reader) {
  reader.Read("key", key);
  reader.Read("value", value);
}

void LanguageTranslations::ReadFields(const core::ConfigReader& reader) {
  reader.Read("languageName", languageName);
  reader.Read("translationKeyValues", translationKeyValues);
}

void TranslationsGoogleSheetCache::ReadFields(const core::ConfigReader& reader) {
  reader.Read("translationsSheetUrl", translationsSheetUrl);
  reader.Read("translationsSheetName", translationsSheetName);
  reader.Read("languages", languages);
}

// Serializing, importing and looking up all take a language's subtree name from here, and
// importing its file name too. Changing the rule would hide texts stored under the old names.
// "ChineseSimplified" becomes "chinesesimplified".
std::string LanguageTranslationsCollection::ConvertLanguageToConfigString(std::string_view name) {
  return Lower(name);
}

// Builds a tree of languages holding keys and values. Languages without a name and entries without
// a key are left out.
std::shared_ptr<core::PropertyTree> LanguageTranslationsCollection::Serialize() const {
  auto tree = std::make_shared<core::PropertyTree>();
  for (const auto& language : languageTranslations) {
    if (language.languageName.empty()) continue;
    const std::string name = ConvertLanguageToConfigString(language.languageName);
    auto subtree = tree->GetPropertyTree(name);
    // Names that differ only in case lead to the same subtree, so their texts are merged; for a
    // repeated key the later value stays.
    if (!subtree) {
      tree->AddPropertyTree(name, std::make_shared<core::PropertyTree>());
      subtree = tree->GetPropertyTree(name);
    }
    for (const auto& entry : language.translationKeyValues)
      if (!entry.key.empty()) subtree->AddOrUpdateProperty(entry.key, entry.value);
  }
  return tree;
}

// The lists run in parallel: a name's position picks the guid. The bound covers a shorter guid
// list, so the third of three names with two guids gives an empty string, as an unknown name does.
std::string GoogleSheetsCache::PreferredSheetGuid() const {
  const auto it = std::find(sheetsNames.begin(), sheetsNames.end(), preferredSheet);
  if (it == sheetsNames.end()) return {};
  const auto index = static_cast<std::size_t>(it - sheetsNames.begin());
  return index < sheetsGuids.size() ? sheetsGuids[index] : std::string();
}

// [SECTION] The node

LocalizationConfigNode::LocalizationConfigNode() {
  Language english;
  english.name = "English";
  english.translatedName = "English";
  english.cultureInfoName = "en-US";
  languages.push_back(std::move(english));
  fontsConfiguration.push_back({"Arial", 0.94873f, {}});
}

void LocalizationConfigNode::ReadFields(const core::ConfigReader& reader) {
  reader.Read("useSystemLanguageDetectionInEditor", useSystemLanguageDetectionInEditor);
  reader.Read("languagesSheetUrl", languagesSheetUrl);
  reader.Read("languagesDocSheetName", languagesDocSheetName);
  reader.Read("translationsGoogleSheetCache", translationsGoogleSheetCache);
  reader.Read("forceEditorLanguage", forceEditorLanguage);
  reader.Read("activeEditorLanguage", activeEditorLanguage);
  reader.Read("forceDefaultLanguage", forceDefaultLanguage);
  reader.Read("defaultLanguage", defaultLanguage);
  reader.Read("returnDebugInfoInLocalizedStrings", returnDebugInfoInLocalizedStrings);
  reader.Read("languages", languages);
  reader.Read("fontsConfiguration", fontsConfiguration);
}

// The first entry with the name wins, and null means the font has none. The pointer leads into
// fontsConfiguration and is good only until that list changes.
const FontConfiguration* LocalizationConfigNode::FontConfigurationOf(std::string_view fontName) const {
  for (const auto& f : fontsConfiguration)
    if (f.fontName == fontName) return &f;
  return nullptr;
}

// [SECTION] The controller

void LocalizationConfigNodeController::Load(core::Config* config, bool useUnsupportedLanguages) {
  configNode_.reset();
  // These pointers lead into languages_, so they go before the objects they point at.
  languagesCache_.clear();
  languages_.clear();
  localizationPropertyTree_.reset();
  if (!config) return;
  if (auto node = config->GetPropertyTree(LocalizationConfigNode::NodeKey))
    localizationPropertyTree_ = node->GetPropertyTree(LocalizationConfigNode::TranslationsTreeName);
  configNode_ = config->GetDeserializedPropertyTree<LocalizationConfigNode>(LocalizationConfigNode::NodeKey);
  if (!configNode_) return;
  for (const auto& language : configNode_->languages) {
    // Held by unique_ptr so that a language keeps its address while the vector grows;
    // languagesCache_ and the results of GetLanguage point at these objects. The flag affects only
    // what enters languagesCache_.
    languages_.push_back(std::make_unique<Language>(language));
    if (language.isSupported || useUnsupportedLanguages) languagesCache_.push_back(languages_.back().get());
  }
}

// Reads one JSON object per language, such as Localization/turkish.json, and returns how many
// texts were added. The languages are those of the config's node, supported or not. A bad file
// costs only its own texts and a bad entry only itself, so a partial import is a normal outcome.
int LocalizationConfigNodeController::ImportTranslationFiles(core::Config& config, const FileReader& read) {
  auto node = config.GetDeserializedPropertyTree<LocalizationConfigNode>(LocalizationConfigNode::NodeKey);
  if (!node) return 0;
  // Adding texts changes the tree, which re-reads the node in place: take the names first.
  std::vector<std::string> names;
  for (const auto& language : node->languages)
    names.push_back(language.name);
  node.reset();
  int added = 0;
  for (const auto& name : names) {
    const std::string folder = LanguageTranslationsCollection::ConvertLanguageToConfigString(name);
    const std::string resource = "Localization/" + folder + ".json";
    // A caller can supply the files through read; with an empty function they come from the
    // engine's resources. A language without a file is passed over silently.
    const auto text = read ? read(resource) : engine::Application::LoadResource(resource);
    if (!text) continue;
    const auto parsed = engine::ParseBoundedJson(*text);
    if (!parsed || !parsed->is_object()) {
      Log::ErrorFormat("Translation file {0} is not a JSON object{1}; its texts are left out.", resource,
                       parsed ? "" : " (" + parsed.Reason() + ")");
      continue;
    }
    const nlohmann::json& root = *parsed;
    const std::string prefix = std::string(LocalizationConfigNode::NodeKey) + "/" +
                               std::string(LocalizationConfigNode::TranslationsTreeName) + "/" + folder + "/";
    for (const auto& [key, value] : root.items()) {
      // The key becomes the last part of a path separated by slashes. A slash inside it would put
      // the text deeper in the tree, and an empty key would leave the path without a name for the
      // text.
      if (!value.is_string() || key.empty() || key.find('/') != std::string::npos) {
        Log::WarningFormat("Translation file {0}: the entry \"{1}\" is not a text; it is left out.", resource,
                           key);
        continue;
      }
      // Texts already in the config win over the file, so importing a file again leaves the
      // earlier values as they are.
      if (config.ContainsKey(prefix + key)) continue;
      if (config.AddProperty(prefix + key, value.get<std::string>())) ++added;
    }
  }
  return added;
}

// Ignores case, so "english" finds "English". The first match decides: if it is unsupported, the
// result is null even when the name appears again later. The log tells the two failures apart, a
// warning for an unsupported language and an error for an unknown one. The pointer holds until the
// next Load.
const ILanguage* LocalizationConfigNodeController::GetLanguage(std::string_view name) const {
  {
    for (const auto& owned : languages_) {
      const Language& language = *owned;
      if (!EqualsIgnoringCase(language.name, name)) continue;
      if (language.isSupported) return &language;
      Log::WarningFormat("Language `{0}` is in config, but is unsupported.", name);
      return nullptr;
    }
  }
  Log::ErrorFormat("There's no language with identifier: '{0}' in the Localization Config.", name);
  return nullptr;
}

// Returns null without logging, whether the tree, the language's subtree or the key is missing, so
// that the callers report the miss and choose the fallback.
const core::PropertyTree::Property* LocalizationConfigNodeController::Find(std::string_view key,
                                                                           const ILanguage& language) const {
  if (!localizationPropertyTree_) return nullptr;
  // A key holding the path separator would address another language's subtree.
  if (key.find(core::PropertyTree::ConfigTreeSeparatorChar) != std::string_view::npos) return nullptr;
  const auto subtree = localizationPropertyTree_->GetPropertyTree(
      LanguageTranslationsCollection::ConvertLanguageToConfigString(language.Name()));
  if (!subtree) return nullptr;
  // The raw pointer relies on the tree still holding the property, which is why callers read the
  // value at once.
  return subtree->GetProperty(key).get();
}

// Sets text on every path, also when it returns false, so the result can be shown as it is: empty
// for an empty key, otherwise the key itself. With the debug setting the reason comes first, as in
// "key not found in lang English / level".
bool LocalizationConfigNodeController::TryGetString(std::string_view key, const ILanguage* language,
                                                    std::string& text) const {
  // Without a loaded node the debug setting counts as off.
  const bool debug = configNode_ && configNode_->returnDebugInfoInLocalizedStrings;
  if (key.empty()) {
    text = debug ? "key is empty" : "";
    return false;
  }
  if (!language) {
    Log::Warning("Language passed to 'TryGetString' is null.");
    text = debug ? "language is null / " + std::string(key) : std::string(key);
    return false;
  }
  if (const auto* found = Find(key, *language)) {
    text = found->Value();
    return true;
  }
  Log::WarningFormat("Key '{0}' not found in localization data for '{1}'", key, language->Name());
  text = debug ? "key not found in lang " + language->Name() + " / " + std::string(key) : std::string(key);
  return false;
}

// Drops the success flag, so a caller that must tell a missing key from a translation equal to its
// key needs TryGetString.
std::string LocalizationConfigNodeController::GetString(std::string_view key,
                                                        const ILanguage* language) const {
  std::string text;
  TryGetString(key, language, text);
  return text;
}

// Makes the same checks in the same order as TryGetString, with the same fallbacks. These skip the
// formatting and leave the values unused, so a key that holds braces comes back unchanged.
bool LocalizationConfigNodeController::TryGetStringFormat(std::string_view key, const ILanguage* language,
                                                          std::string& text,
                                                          const std::vector<std::string>& values) const {
  const bool debug = configNode_ && configNode_->returnDebugInfoInLocalizedStrings;
  if (key.empty()) {
    text = debug ? "key is empty" : "";
    return false;
  }
  if (!language) {
    Log::Warning("Language passed to 'TryGetStringFormat' is null.");
    text = debug ? "language is null / " + std::string(key) : std::string(key);
    return false;
  }
  if (const auto* found = Find(key, *language)) {
    // The culture decides the separators: for "{0:N1}" and 1234.56, "de-DE" writes "1.234,6" where
    // "en-US" writes "1,234.6".
    FormatComposite(found->Value(), values, text, language->CultureInfo());
    return true;
  }
  Log::WarningFormat("Key '{0}' not found in localization data for '{1}'", key, language->Name());
  text = debug ? "key not found in lang " + language->Name() + " / " + std::string(key) : std::string(key);
  return false;
}

std::string LocalizationConfigNodeController::GetStringFormat(std::string_view key, const ILanguage* language,
                                                              const std::vector<std::string>& values) const {
  std::string text;
  TryGetStringFormat(key, language, text, values);
  return text;
}

// Gives the texts as stored, with placeholders unfilled and without their keys. A null language,
// or one without a subtree, gives an empty list.
std::vector<std::string> LocalizationConfigNodeController::GetAllStrings(const ILanguage* language) const {
  std::vector<std::string> out;
  if (!language || !localizationPropertyTree_) return out;
  const auto subtree = localizationPropertyTree_->GetPropertyTree(
      LanguageTranslationsCollection::ConvertLanguageToConfigString(language->Name()));
  if (!subtree) return out;
  // An entry without a property has no text to give and is passed over.
  for (const auto& entry : subtree->Entries())
    if (entry.property) out.push_back(entry.property->Value());
  return out;
}

}  // namespace framework::localization
