#pragma once
// Languages, translations and font settings as the framework configuration holds them: the
// "localization" node and, in its tree, "languageTranslationsCollection/<language in lower case>/<key>"
// with one text per key. LocalizationConfigNodeController loads the language list and answers every
// lookup by key, including what a missing key or language gives (the key itself, or a diagnostic).
//
// The texts of a language come from two places: the node's own tree in Core/config.json, and the
// translation file "Localization/<language in lower case>.json" (a flat key → text object) that
// translators edit; ImportTranslationFiles copies a file's texts into the tree, where texts already
// in Core/config.json win. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/Config.h"
#include "framework/localization/CompositeFormat.h"

namespace framework::localization {

// [SECTION] Languages

class ILanguage {
 public:
  virtual ~ILanguage() = default;
  // Identifier, the English name as the device reports it ("English", "ChineseSimplified"); compared
  // without regard to letter case.
  virtual const std::string& Name() const = 0;
  virtual const std::string& TranslatedName() const = 0;
  virtual bool RightToLeft() const = 0;
  // The culture for letter case and number formats, as a BCP 47 name ("tr-TR"); "root" is the
  // invariant culture.
  virtual const std::string& CultureInfo() const = 0;
};

class Language : public ILanguage {
 public:
  static constexpr std::string_view kInvariantCulture = "root";

  std::string name;
  bool isSupported = true;
  std::string translatedName;
  bool rightToLeft = false;
  std::string cultureInfoName;

  const std::string& Name() const override { return name; }
  const std::string& TranslatedName() const override { return translatedName; }
  bool RightToLeft() const override { return rightToLeft; }
  // The configured culture name; else the culture table's entry for the language's name; else the
  // process's current culture; else invariant. A name that is not a valid culture gives the
  // invariant culture. Computed once.
  const std::string& CultureInfo() const override;

  void ReadFields(const core::ConfigReader& reader);

  // The culture table: language name → culture name ("" when the table has none).
  static std::string_view CultureOf(std::string_view languageName);
  // Whether ICU knows the culture's language ("tr-TR", "de" yes; "xx-YY", "" no).
  static bool IsValidCulture(std::string_view culture);
  // The process's current culture (ICU's default locale) as a BCP 47 name; "" when it is the root
  // ("C" or "POSIX" locales).
  static std::string CurrentCulture();

 private:
  mutable std::optional<std::string> cultureInfo_;
};

// [SECTION] Fonts

struct FontConfiguration {
  std::string fontName;                           // compared with a font's name exactly
  float lineHeightOffset = 1;                     // added to the font's line height when labels measure lines
  std::vector<std::string> unsupportedLanguages;  // languages this font cannot draw

  void ReadFields(const core::ConfigReader& reader);
};

// [SECTION] Translations (authoring records and their tree form)

struct TranslationKeyValue {
  std::string key;
  std::string value;  // may hold "{0}" placeholders
  void ReadFields(const core::ConfigReader& reader);
};

struct LanguageTranslations {
  std::string languageName;
  std::vector<TranslationKeyValue> translationKeyValues;
  void ReadFields(const core::ConfigReader& reader);
};

struct LanguageTranslationsCollection {
  std::vector<LanguageTranslations> languageTranslations;

  // One subtree per language with a name (named by the name in lower case), one property per entry
  // with a key.
  std::shared_ptr<core::PropertyTree> Serialize() const;
  static std::string ConvertLanguageToConfigString(std::string_view name);
  static std::string ConverLanguageToConfigString(std::string_view name) {
    return ConvertLanguageToConfigString(name);
  }
};

// Authoring: a spreadsheet and its sheets.
struct GoogleSheetsCache {
  std::string url;
  std::vector<std::string> sheetsNames;
  std::vector<std::string> sheetsGuids;
  std::string preferredSheet;
  // The guid beside the first sheet named preferredSheet; "" when there is none.
  std::string PreferredSheetGuid() const;
};

struct TranslationsGoogleSheetCache {
  std::string translationsSheetUrl;
  std::string translationsSheetName;
  std::vector<LanguageTranslations> languages;
  void ReadFields(const core::ConfigReader& reader);
};

// [SECTION] The node

class LocalizationConfigNode : public core::ConfigNode {
 public:
  static constexpr std::string_view NodeKey = "localization";
  static constexpr std::string_view TranslationsTreeName = "languageTranslationsCollection";

  LocalizationConfigNode();

  bool useSystemLanguageDetectionInEditor = false;
  std::string languagesSheetUrl;
  std::string languagesDocSheetName = "languages";
  std::vector<TranslationsGoogleSheetCache> translationsGoogleSheetCache;
  bool forceEditorLanguage = false;
  std::string activeEditorLanguage = "English";
  bool forceDefaultLanguage = false;
  std::string defaultLanguage = "English";
  bool returnDebugInfoInLocalizedStrings = false;
  std::vector<Language> languages;
  std::vector<FontConfiguration> fontsConfiguration;

  // The first entry for exactly that font name, or null.
  const FontConfiguration* FontConfigurationOf(std::string_view fontName) const;

 protected:
  void ReadFields(const core::ConfigReader& reader) override;
};

// [SECTION] The controller

class LocalizationConfigNodeController {
 public:
  // Reads the node and the translation tree; with `useUnsupportedLanguages` false the unsupported
  // languages are left out of GetAllLanguages. No configuration: nothing is loaded.
  void Load(core::Config* config, bool useUnsupportedLanguages);
  // Copies each configured language's translation file into the configuration tree (texts already
  // there win) and answers how many texts were added. Files that are missing are skipped; files that
  // are not a JSON object of strings are logged. The files are resources ("Localization/<language in
  // lower case>.json"), or what `read` gives for those names (an asset bundle's own files).
  using FileReader = std::function<std::optional<std::string>(const std::string& name)>;
  static int ImportTranslationFiles(core::Config& config, const FileReader& read = {});

  const std::vector<const ILanguage*>& GetAllLanguages() const { return languagesCache_; }
  // The supported configured language of that name (letter case ignored); none, with a log line,
  // for an unsupported or unknown one.
  const ILanguage* GetLanguage(std::string_view name) const;

  bool TryGetString(std::string_view key, const ILanguage* language, std::string& text) const;
  std::string GetString(std::string_view key, const ILanguage* language) const;
  // As TryGetString, with the found text formatted with `values` in the language's culture
  // (CompositeFormat.h); a bad format throws FormatError.
  bool TryGetStringFormat(std::string_view key, const ILanguage* language, std::string& text,
                          const std::vector<std::string>& values) const;
  std::string GetStringFormat(std::string_view key, const ILanguage* language,
                              const std::vector<std::string>& values) const;
  // The value of every text of the language, in the tree's order; empty when anything is missing.
  std::vector<std::string> GetAllStrings(const ILanguage* language) const;

  const LocalizationConfigNode* ConfigNode() const { return configNode_.get(); }

 private:
  // The property holding the text, or null.
  const core::PropertyTree::Property* Find(std::string_view key, const ILanguage& language) const;

  std::shared_ptr<LocalizationConfigNode> configNode_;
  // Copies of the configured languages: the node is re-read in place when its subtree changes, and
  // the languages handed out must stay valid.
  std::vector<std::unique_ptr<Language>> languages_;
  std::vector<const ILanguage*> languagesCache_;
  std::shared_ptr<core::PropertyTree> localizationPropertyTree_;
};

}  // namespace framework::localization
