#pragma once
// The text widget of every screen: shows the translation of a localization key, or a raw text, with
// "{0}"-style parameters, on the engine text widget of its own object.
//
//   label->SetText("level", "3");          // "Level 3"
//   label->SetTextDirectly("{0} / {1}", "1", "5");
//
// Parameters given as p1…pn overwrite positions 0…n−1 and append where the list is shorter; later
// positions keep their old values. A key without a translation shows the key itself, so a missing
// text is visible rather than blank. The displayed text is formatted again only when the key, the
// raw text or a parameter changed, so screens may call these every refresh without cost.
//
// Translations are the English texts of the bundled resource "Localization/en.json" (a flat object
// of key → text), read on first use. Main thread only.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "engine/GameObject.h"
#include "engine/Ui.h"

namespace framework::localization {

class Label : public engine::Component {
 public:
  static constexpr const char* kTranslationsResource = "Localization/en.json";

  // --- translated text
  void SetText(std::string_view key) { Assign(Mode::Translated, key, {}); }
  void SetText(std::string_view key, std::string_view p1) { Assign(Mode::Translated, key, {p1}); }
  void SetText(std::string_view key, std::string_view p1, std::string_view p2) {
    Assign(Mode::Translated, key, {p1, p2});
  }
  void SetText(std::string_view key, std::string_view p1, std::string_view p2, std::string_view p3) {
    Assign(Mode::Translated, key, {p1, p2, p3});
  }
  void SetText(std::string_view key, const std::vector<std::string>& parameters);

  // --- raw text (may hold "{0}" placeholders too)
  void SetTextDirectly(std::string_view text) { Assign(Mode::Raw, text, {}); }
  void SetTextDirectly(std::string_view text, std::string_view p1) { Assign(Mode::Raw, text, {p1}); }
  void SetTextDirectly(std::string_view text, std::string_view p1, std::string_view p2) {
    Assign(Mode::Raw, text, {p1, p2});
  }
  void SetTextDirectly(std::string_view text, std::string_view p1, std::string_view p2, std::string_view p3) {
    Assign(Mode::Raw, text, {p1, p2, p3});
  }
  void SetTextDirectly(std::string_view text, const std::vector<std::string>& parameters);

  // Overwrites one parameter, padding the list with "" up to it. A negative index is refused.
  void SetParameter(int index, std::string_view value);

  bool UseNonLocalizedTextInput() const { return _useNonLocalizedTextInput; }
  const std::string& LocalizedStringKey() const { return _localizedStringKey; }
  const std::string& NonLocalizedText() const { return _nonLocalizedText; }
  const std::vector<std::string>& Parameters() const { return _parameters; }
  // What the label shows now.
  const std::string& Text() const { return _displayed; }

  // The English text of a key, or null when it has none.
  static const std::string* FindTranslation(std::string_view key);
  // Reads the translations again (after the resources folder changed).
  static void ReloadTranslations();

 protected:
  void Awake() override;

 private:
  enum class Mode { Translated, Raw };
  void Assign(Mode mode, std::string_view text, std::initializer_list<std::string_view> parameters);
  void SetMode(Mode mode, std::string_view text);
  void SetParameterValue(std::size_t index, std::string_view value);
  void UpdateIfDirty();
  void Push();
  std::string Translate() const;

  engine::Weak<engine::Text> _text;
  std::string _localizedStringKey;
  std::string _nonLocalizedText;
  std::vector<std::string> _parameters;
  std::string _displayed;
  bool _useNonLocalizedTextInput = false;
  bool _dirty = true;
  bool _hasContent = false;  // nothing set yet: the widget keeps the designer's text
};

}  // namespace framework::localization
