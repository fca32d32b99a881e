#include "game/state/Data.h"

#include <charconv>
#include <limits>

#include "engine/Debug.h"
#include "engine/Preferences.h"

namespace game::state {
namespace {

bool EqualsIgnoringCase(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    char w = word[i];
    if (w >= 'A' && w <= 'Z') w = static_cast<char>(w - 'A' + 'a');
    if (c != w) return false;
  }
  return true;
}

void WarnUnreadable(std::string_view key, std::string_view kind, std::string_view text) {
  engine::Debug::LogWarning("Stored value of \"" + std::string(key) + "\" is not " + std::string(kind) +
                            ": \"" + std::string(text) + "\"; using the default");
}

}  // namespace

std::optional<bool> Data::ParseBool(std::string_view text) {
  if (EqualsIgnoringCase(text, "true")) return true;
  if (EqualsIgnoringCase(text, "false")) return false;
  return std::nullopt;
}

std::optional<std::int64_t> Data::ParseInt64(std::string_view text) {
  // from_chars takes a leading minus but not a plus; a lone sign or a sign followed by another sign
  // is refused either way.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

void Data::SaveFloat(std::string_view key, float value) {
  engine::PlayerPrefs::SetFloat(key, value);
}
void Data::SaveInt(std::string_view key, std::int32_t value) {
  engine::PlayerPrefs::SetInt(key, value);
}
void Data::SaveString(std::string_view key, std::string_view value) {
  engine::PlayerPrefs::SetString(key, value);
}

float Data::LoadFloat(std::string_view key, float defaultValue) {
  return engine::PlayerPrefs::GetFloat(key, defaultValue);
}

std::int32_t Data::LoadInt(std::string_view key, std::int32_t defaultValue) {
  return engine::PlayerPrefs::GetInt(key, defaultValue);
}

bool Data::LoadBool(std::string_view key, bool defaultValue) {
  const std::string text = engine::PlayerPrefs::GetString(key, ToText(defaultValue));
  if (auto value = ParseBool(text)) return *value;
  WarnUnreadable(key, "a bool", text);
  return defaultValue;
}

std::int64_t Data::LoadInt64(std::string_view key, std::int64_t defaultValue) {
  const std::string text = engine::PlayerPrefs::GetString(key, ToText(defaultValue));
  if (auto value = ParseInt64(text)) return *value;
  WarnUnreadable(key, "a 64-bit integer", text);
  return defaultValue;
}

std::string Data::LoadString(std::string_view key, const std::string& defaultValue) {
  return engine::PlayerPrefs::GetString(key, defaultValue);
}

}  // namespace game::state
