/*
 * Keeps a cached text in step with its entry, its parameters and the active language. A change
 * only sets a dirty flag; the next Value() rebuilds the string through the localization service
 * or, for a raw text, through FormatComposite. Components register as language observers, and a
 * language change marks the text dirty and calls TextUpdated, where the setter reads Value() and
 * passes it on.
 */
#include "framework/localization/LocalizedText.h"

#include "framework/core/Core.h"
#include "framework/logging/Log.h"

namespace framework::localization {

namespace {
ILocalizationService* Service() {
  return core::Core::GetService<ILocalizationService>();
}
}  // namespace

void LocalizedText::SetKey(std::string key, std::vector<std::string> parameters) {
  entry_ = std::move(key);
  isKey_ = true;
  parameters_ = std::move(parameters);
  dirty_ = true;
}

void LocalizedText::SetRaw(std::string text, std::vector<std::string> parameters) {
  SetKey(std::move(text), std::move(parameters));
  // SetKey sets isKey_ to true, so this has to come after it.
  isKey_ = false;
}

void LocalizedText::SetParameters(std::vector<std::string> parameters) {
  parameters_ = std::move(parameters);
  dirty_ = true;
}

const std::string& LocalizedText::Value() {
  if (!dirty_) return value_;
  // Cleared before the rebuild, so a ValueUpdated handler that calls Value() gets the new text
  // instead of starting another rebuild.
  dirty_ = false;
  ILocalizationService* service = isKey_ ? Service() : nullptr;
  try {
    if (isKey_ && !service)
      value_ = entry_;
    else if (isKey_)
      service->TryGetStringFormat(entry_, value_, parameters_);
    else
      FormatComposite(entry_, parameters_, value_, ActiveCulture(Service()));
  } catch (const FormatError& e) {
    logging::Log::ErrorFormat("Text \"{0}\" does not take its {1} parameters: {2}", entry_,
                              parameters_.size(), e.what());
    if (isKey_ && service)
      service->TryGetString(entry_, value_);
    else
      value_ = entry_;
  }
  ValueUpdated.Invoke();
  return value_;
}

void LocalizedTextComponent::Start() {
  Initialize();
}

void LocalizedTextComponent::Initialize() {
  if (auto* service = Service()) service->RegisterILanguageChangeObserver(this);
  Refresh();
}

void LocalizedTextComponent::OnDestroy() {
  if (auto* service = Service(); service && registered_) service->UnregisterILanguageChangeObserver(this);
}

void LocalizedTextSetter::Initialize() {
  if (!localizedStringKey.empty()) {
    if (!localizedText.HasValue()) {
      localizedText.SetKey(localizedStringKey);
      localizedStringKey.clear();
    } else {
      logging::Log::ErrorFormat(
          "LocalizedTextSetter contains legacy localization key ({0}), but it cannot be restored to already "
          "filled localizedText ({1}).",
          localizedStringKey, localizedText.Entry());
    }
  }
  // The base class refreshes at once, which fires textChanged, so the legacy key has to be moved
  // before this call.
  LocalizedTextComponent::Initialize();
}

}  // namespace framework::localization
