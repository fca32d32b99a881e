#pragma once
// Scene components that follow the active language without being labels: LocalizedTextComponent
// keeps a LocalizedText (a key or a raw text, with parameters) up to date, and LocalizedTextSetter
// hands the text to whatever the designer bound to its textChanged event (a text field of another
// widget, a window title). Main thread only.
#include <string>
#include <string_view>
#include <vector>

#include "engine/Event.h"
#include "engine/GameObject.h"
#include "framework/localization/LocalizationService.h"

namespace framework::localization {

// A localization key (or a raw text) with parameters; Value() is the text in the active language.
class LocalizedText {
 public:
  void SetKey(std::string key, std::vector<std::string> parameters = {});
  void SetRaw(std::string text, std::vector<std::string> parameters = {});

  const std::string& Entry() const { return entry_; }
  bool IsKey() const { return isKey_; }
  bool HasValue() const { return !entry_.empty(); }
  void SetParameters(std::vector<std::string> parameters);
  // Recomputed on the first Value() after MarkDirty, which raises ValueUpdated.
  const std::string& Value();
  void MarkDirty() { dirty_ = true; }
  engine::Event<> ValueUpdated;

 private:
  std::string entry_;
  bool isKey_ = true;
  std::vector<std::string> parameters_;
  std::string value_;
  bool dirty_ = true;
};

class LocalizedTextComponent : public engine::Component, public ILanguageChangeObserver {
 public:
  LocalizedText localizedText;
  bool RegisteredInLocalizationService() const { return registered_; }

  void OnRegisteredToLanguageChanges() override { registered_ = true; }
  void OnUnregisteredFromLanguageChanges() override { registered_ = false; }
  void OnLanguageChanged(const ILanguage&) override { Refresh(); }
  void OnLanguageChanged(std::string_view) override { Refresh(); }

 protected:
  void Start() override;
  void OnDestroy() override;
  virtual void Initialize();
  virtual void TextUpdated() {}
  void Refresh() {
    localizedText.MarkDirty();
    TextUpdated();
  }

 private:
  bool registered_ = false;
};

class LocalizedTextSetter : public LocalizedTextComponent {
 public:
  engine::Event<const std::string&> textChanged;
  std::string localizedStringKey;  // legacy: moved into localizedText when it has no entry yet

 protected:
  void Initialize() override;
  void TextUpdated() override { textChanged.Invoke(localizedText.Value()); }
};

// Its former name.
using LocaleTextSetter = LocalizedTextSetter;

}  // namespace framework::localization
