#pragma once
// The framework service that owns the active language. At start-up it chooses the language (the
// forced default, else the device's, falling back to the default language, then to any English one,
// then to the first configured one); from then on it answers text lookups in the active language,
// tells observers when the language changes, checks whether a font can draw every text of a
// language, and turns right-to-left text into display order.
//
//   auto* l10n = framework::core::Core::GetService<ILocalizationService>();
//   l10n->GetString("level_up");                 // "Level up!" / "Seviye atladın!" / ...
//   l10n->SetActiveLanguage("Arabic");           // observers hear of it
//   l10n->ApplyBiDi(text);                       // shaped, mirrored, in visual order
//
// Languages and translations come from the "localization" configuration node (LocalizationConfig.h).
// The device language is engine::Application::SystemLanguage(), which the host sets from the device
// profile, the process locale or --language. The observer set may be touched from any thread (one
// lock guards it); everything else belongs to the main thread.
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Event.h"
#include "engine/Fonts.h"
#include "framework/core/CoreService.h"
#include "framework/core/ServiceDeclarations.h"
#include "framework/localization/LocalizationConfig.h"

namespace framework::localization {

class ILanguageChangeObserver {
 public:
  virtual ~ILanguageChangeObserver() = default;
  virtual void OnRegisteredToLanguageChanges() {}
  virtual void OnUnregisteredFromLanguageChanges() {}
  virtual void OnLanguageChanged(const ILanguage& language) = 0;
  virtual void OnLanguageChanged(std::string_view language) {}
};

class ILocalizationService {
 public:
  static constexpr std::string_view TypeName = "framework.localization.ILocalizationService";
  static constexpr core::ServiceTypeKey ServiceTypeKey{
      "servicesFacade/servicesConfig/localizationServiceType", "framework.localization.LocalizationService"};
  virtual ~ILocalizationService() = default;

  // None until a language is set.
  virtual const ILanguage* ActiveLanguage() const = 0;
  engine::Event<const ILanguage&> LanguageChanged;
  // True once start-up has chosen the language (or found none to choose); Ready is raised then.
  // Labels wait for this, not for the whole framework, so one failing service leaves no text blank.
  virtual bool IsReady() const = 0;
  engine::Event<> Ready;

  virtual const ILanguage* GetLanguage(std::string_view name) const = 0;
  virtual const std::vector<const ILanguage*>& GetAllLanguages() const = 0;
  virtual std::vector<std::string> GetAllLanguageNames() const = 0;

  // Lookups as LocalizationConfigNodeController answers them: a missing key gives the key (or a
  // diagnostic with returnDebugInfoInLocalizedStrings). The forms without a language use the active one.
  virtual std::string GetString(std::string_view key) const = 0;
  virtual std::string GetString(std::string_view key, std::string_view language) const = 0;
  virtual std::string GetString(std::string_view key, const ILanguage* language) const = 0;
  virtual bool TryGetString(std::string_view key, std::string& text) const = 0;
  virtual bool TryGetString(std::string_view key, const ILanguage* language, std::string& text) const = 0;
  // Composite formatting in the language's culture (CompositeFormat.h); a malformed translation throws
  // FormatError.
  virtual std::string GetStringFormat(std::string_view key, const std::vector<std::string>& values) const = 0;
  virtual bool TryGetStringFormat(std::string_view key, std::string& text,
                                  const std::vector<std::string>& values) const = 0;
  virtual std::vector<std::string> GetAllStrings() const = 0;
  virtual std::vector<std::string> GetAllStrings(const ILanguage* language) const = 0;
  std::vector<std::string> GetAllLocales() const { return GetAllStrings(); }
  std::vector<std::string> GetAllLocales(std::string_view language) const {
    return GetAllStrings(GetLanguage(language));
  }

  // Display order: a right-to-left mark first when the text starts right to left, Arabic shaped into
  // presentation forms, each line reordered by the Unicode Bidirectional Algorithm with mirroring.
  // Lines keep their order.
  virtual std::string ApplyBiDi(std::string_view text) const = 0;
  virtual void ApplyBiDi(std::string_view text, std::string& out) const = 0;
  // The language plays no part: the algorithm finds each line's direction itself.
  std::string ApplyBiDi(std::string_view text, const ILanguage*) const { return ApplyBiDi(text); }

  // False, with an error line and nothing changed, for none or a language not in the configuration.
  virtual bool SetActiveLanguage(const ILanguage* language) = 0;
  virtual bool SetActiveLanguage(std::string_view name) = 0;

  // Whether the font draws every character of every text of the language (placeholders aside).
  virtual bool FontSupportsLanguage(const engine::Font* font, const ILanguage* language) = 0;
  virtual bool ValidateFont(const engine::Font* font, std::string_view language) = 0;
  // The font, or the fallback font when it cannot draw the active language.
  virtual const engine::Font* ValidateFontForCurrentLanguage(const engine::Font* font) = 0;

  // Any thread. Observers are told on the main thread, from a copy of the set taken under the lock,
  // so one may register or unregister observers while it is told; one unregistered from another
  // thread during a change may still hear of that change, so destroy observers on the main thread.
  virtual void RegisterILanguageChangeObserver(ILanguageChangeObserver* observer) = 0;
  virtual void UnregisterILanguageChangeObserver(ILanguageChangeObserver* observer) = 0;

  virtual const LocalizationConfigNode* ConfigNode() const = 0;
};

// ICU's bidirectional algorithm and Arabic shaping, as ApplyBiDi describes; any thread.
void ApplyBidirectional(std::string_view text, std::string& out);

class LocalizationService : public core::AsyncCoreService, public ILocalizationService {
 public:
  static constexpr std::string_view TypeName = "framework.localization.LocalizationService";

  const ILanguage* ActiveLanguage() const override { return activeLanguage_; }
  bool IsReady() const override { return ready_; }
  const ILanguage* GetLanguage(std::string_view name) const override { return controller_.GetLanguage(name); }
  const std::vector<const ILanguage*>& GetAllLanguages() const override {
    return controller_.GetAllLanguages();
  }
  std::vector<std::string> GetAllLanguageNames() const override;

  std::string GetString(std::string_view key) const override {
    return controller_.GetString(key, activeLanguage_);
  }
  std::string GetString(std::string_view key, std::string_view language) const override;
  std::string GetString(std::string_view key, const ILanguage* language) const override {
    return controller_.GetString(key, language);
  }
  bool TryGetString(std::string_view key, std::string& text) const override {
    return controller_.TryGetString(key, activeLanguage_, text);
  }
  bool TryGetString(std::string_view key, const ILanguage* language, std::string& text) const override {
    return controller_.TryGetString(key, language, text);
  }
  std::string GetStringFormat(std::string_view key, const std::vector<std::string>& values) const override {
    return controller_.GetStringFormat(key, activeLanguage_, values);
  }
  bool TryGetStringFormat(std::string_view key, std::string& text,
                          const std::vector<std::string>& values) const override {
    return controller_.TryGetStringFormat(key, activeLanguage_, text, values);
  }
  std::vector<std::string> GetAllStrings() const override {
    return controller_.GetAllStrings(activeLanguage_);
  }
  std::vector<std::string> GetAllStrings(const ILanguage* language) const override {
    return controller_.GetAllStrings(language);
  }

  using ILocalizationService::ApplyBiDi;
  std::string ApplyBiDi(std::string_view text) const override;
  void ApplyBiDi(std::string_view text, std::string& out) const override { ApplyBidirectional(text, out); }

  bool SetActiveLanguage(const ILanguage* language) override;
  bool SetActiveLanguage(std::string_view name) override;

  bool FontSupportsLanguage(const engine::Font* font, const ILanguage* language) override;
  bool ValidateFont(const engine::Font* font, std::string_view language) override;
  const engine::Font* ValidateFontForCurrentLanguage(const engine::Font* font) override;

  void RegisterILanguageChangeObserver(ILanguageChangeObserver* observer) override;
  void UnregisterILanguageChangeObserver(ILanguageChangeObserver* observer) override;

  const LocalizationConfigNode* ConfigNode() const override { return controller_.ConfigNode(); }
  // The language identifier as chosen and stored ("localeLang" where a data service keeps it).
  const std::string& ActiveLanguageIdentifier() const { return activeLanguageProperty_; }

 protected:
  engine::Task<> InitializeAsync() override;
  void OnDeinitialize() override;

 private:
  struct FontValidationData {
    std::set<std::string> checkedLanguages;
    std::set<std::string> supportedLanguage;
  };
  // The usable language of that name, without logging.
  const ILanguage* FindUsable(std::string_view name) const;
  void ChooseInitialLanguage();

  LocalizationConfigNodeController controller_;
  const ILanguage* activeLanguage_ = nullptr;
  bool ready_ = false;
  std::string activeLanguageProperty_;
  // Sorted, without repeats. A vector rather than a set: labels come and go with the screens, and
  // its storage is kept between them where a set made a node for every registration.
  std::vector<ILanguageChangeObserver*> languageChangeObservers_;
  mutable std::mutex observersLock_;
  std::map<std::string, FontValidationData, std::less<>> fontSupport_;
};

}  // namespace framework::localization
