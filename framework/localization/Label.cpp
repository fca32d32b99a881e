#include "framework/localization/Label.h"

#include <fmt/args.h>
#include <fmt/format.h>

#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "engine/Application.h"
#include "engine/Debug.h"

namespace framework::localization {

namespace {

using Translations = std::map<std::string, std::string, std::less<>>;

Translations LoadTranslations() {
  Translations texts;
  const auto text = engine::Application::LoadResource(Label::kTranslationsResource);
  if (!text) {
    engine::Debug::LogError(std::string(Label::kTranslationsResource) +
                            " is missing; labels show their keys");
    return texts;
  }
  const auto root = nlohmann::json::parse(*text, nullptr, false);
  if (!root.is_object()) {
    engine::Debug::LogError(std::string(Label::kTranslationsResource) +
                            " is not a JSON object; labels show their keys");
    return texts;
  }
  for (auto& [key, value] : root.items()) {
    if (value.is_string()) {
      texts.emplace(key, value.get<std::string>());
    } else {
      engine::Debug::LogWarning(std::string(Label::kTranslationsResource) + ": the text of \"" + key +
                                "\" is not a string; it is ignored");
    }
  }
  return texts;
}

std::optional<Translations>& Cache() {
  static std::optional<Translations> cache;
  return cache;
}

// The composite format of `pattern` with the parameters as positional arguments; throws
// fmt::format_error when the pattern asks for a parameter that is not there or is malformed.
std::string Compose(std::string_view pattern, const std::vector<std::string>& parameters) {
  fmt::dynamic_format_arg_store<fmt::format_context> args;
  args.reserve(parameters.size(), 0);
  for (const auto& p : parameters)
    args.push_back(std::string_view(p));
  return fmt::vformat(fmt::string_view(pattern.data(), pattern.size()), args);
}

}  // namespace

const std::string* Label::FindTranslation(std::string_view key) {
  auto& cache = Cache();
  if (!cache) cache = LoadTranslations();
  auto it = cache->find(key);
  return it == cache->end() ? nullptr : &it->second;
}

void Label::ReloadTranslations() {
  Cache() = LoadTranslations();
}

void Label::Awake() {
  _text = GetComponent<engine::Text>();
  if (!_text)
    engine::Debug::LogWarning("Label on '" + GetGameObject().Name() + "' has no text widget to show on");
  // Content set while the object was being built may have found no widget yet.
  if (_hasContent && !_dirty) Push();
  UpdateIfDirty();
}

void Label::SetText(std::string_view key, const std::vector<std::string>& parameters) {
  SetMode(Mode::Translated, key);
  for (std::size_t i = 0; i < parameters.size(); ++i)
    SetParameterValue(i, parameters[i]);
  UpdateIfDirty();
}

void Label::SetTextDirectly(std::string_view text, const std::vector<std::string>& parameters) {
  SetMode(Mode::Raw, text);
  for (std::size_t i = 0; i < parameters.size(); ++i)
    SetParameterValue(i, parameters[i]);
  UpdateIfDirty();
}

void Label::Assign(Mode mode, std::string_view text, std::initializer_list<std::string_view> parameters) {
  SetMode(mode, text);
  std::size_t i = 0;
  for (std::string_view p : parameters)
    SetParameterValue(i++, p);
  UpdateIfDirty();
}

void Label::SetParameter(int index, std::string_view value) {
  if (index < 0) {
    engine::Debug::LogError("Label on '" + GetGameObject().Name() + "': Index has to be greater than 0");
    return;
  }
  SetParameterValue(static_cast<std::size_t>(index), value);
  UpdateIfDirty();
}

void Label::SetMode(Mode mode, std::string_view text) {
  const bool raw = mode == Mode::Raw;
  std::string& target = raw ? _nonLocalizedText : _localizedStringKey;
  if (raw != _useNonLocalizedTextInput || target != text || !_hasContent) {
    _useNonLocalizedTextInput = raw;
    target.assign(text);
    _hasContent = true;
    _dirty = true;
  }
}

void Label::SetParameterValue(std::size_t index, std::string_view value) {
  if (index < _parameters.size()) {
    if (_parameters[index] == value) return;
    _parameters[index].assign(value);
  } else {
    _parameters.resize(index);
    _parameters.emplace_back(value);
  }
  _dirty = true;
}

std::string Label::Translate() const {
  const std::string& pattern = [&]() -> const std::string& {
    if (_useNonLocalizedTextInput) return _nonLocalizedText;
    const std::string* found = FindTranslation(_localizedStringKey);
    return found ? *found : _localizedStringKey;
  }();
  if (_parameters.empty()) return pattern;
  try {
    return Compose(pattern, _parameters);
  } catch (const fmt::format_error& e) {
    engine::Debug::LogWarning(
        fmt::format("Incorrect parameters count ({0}) in label using translated string key \"{1}\". "
                    "FormatException message: {2}",
                    _parameters.size(), _localizedStringKey, e.what()));
    return pattern;
  }
}

void Label::UpdateIfDirty() {
  if (!_dirty || !_hasContent) return;
  _dirty = false;
  _displayed = Translate();
  Push();
}

void Label::Push() {
  if (!_text) _text = GetComponent<engine::Text>();
  if (auto* text = _text.Get()) text->SetText(_displayed);
}

}  // namespace framework::localization
