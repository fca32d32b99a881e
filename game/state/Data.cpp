/*
 * Turns stored preference entries back into typed values, falling back to the caller's default
 * with a warning when an entry can't be used. Number and bool loads first compare the kind of the
 * entry with the kind that saving uses. A mismatched number goes through a conversion, while a
 * matching or missing entry takes the ordinary read. Loading never writes to the store, so an
 * unreadable entry stays there until the next save under its key.
 */
#include "game/state/Data.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "engine/Debug.h"
#include "engine/Preferences.h"
#include "game/state/Numbers.h"

namespace game::state {
namespace {

bool EqualsIgnoringCase(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Folds ASCII letters only, so the result doesn't depend on the process locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    char w = word[i];
    if (w >= 'A' && w <= 'Z') w = static_cast<char>(w - 'A' + 'a');
    if (c != w) return false;
  }
  return true;
}

// The text is whatever explains the refusal: the stored text itself, or the name of the entry's
// kind when LoadBool finds a number.
void WarnUnreadable(std::string_view key, std::string_view kind, std::string_view text) {
  engine::Debug::LogWarning("Stored value of \"" + std::string(key) + "\" is not " + std::string(kind) +
                            ": \"" + std::string(text) + "\"; using the default");
}

const char* KindName(engine::PrefKind kind) {
  switch (kind) {
    case engine::PrefKind::Int:
      return "an integer entry";
    case engine::PrefKind::Float:
      return "a float entry";
    case engine::PrefKind::String:
      return "a text entry";
  }
  return "an entry";
}

// A number stored under the other numeric kind (written by another version, or edited by hand): its
// value is used when the wanted type holds it, so progress is not read as the default and then
// overwritten; otherwise the default. Either way one warning names the key.
template <class T>
T LoadOtherKind(std::string_view key, engine::PrefKind kind, T defaultValue) {
  std::optional<T> value;
  std::string text;
  if (kind == engine::PrefKind::Int) {
    const int stored = engine::PlayerPrefs::GetInt(key);
    value = engine::NumberCast<T>(stored);
    text = std::to_string(stored);
  } else if (kind == engine::PrefKind::Float) {
    const float stored = engine::PlayerPrefs::GetFloat(key);
    if constexpr (std::is_integral_v<T>) {
      // Only whole floats become integers: 12.0 gives 12, while 12.5 leaves the value empty and
      // yields the default. NaN fails the comparison too, as it never equals itself.
      if (std::trunc(stored) == stored) value = engine::NumberCast<T>(stored);
    } else {
      value = stored;
    }
    text = std::to_string(stored);
  } else {
    // Text is not parsed here even when it holds digits, so "12" under a 32-bit integer key gives
    // the default. The added quotes show in the warning that the entry is text.
    text.append("\"").append(engine::PlayerPrefs::GetString(key)).append("\"");
  }
  const std::string used = value ? text : "the default";
  engine::Debug::LogWarning("Stored value of \"" + std::string(key) + "\" is " + KindName(kind) + " (" +
                            text + "), not the kind it is saved as; using " + used);
  return value.value_or(defaultValue);
}

// The kind of the entry under `key` when it is there and not `wanted`.
std::optional<engine::PrefKind> OtherKind(std::string_view key, engine::PrefKind wanted) {
  const auto kind = engine::PlayerPrefs::GetKind(key);
  // A missing key and a matching kind look the same to the callers: both go on to the ordinary
  // read, which is given the default.
  if (!kind || *kind == wanted) return std::nullopt;
  return kind;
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
    // With the plus removed, from_chars would accept the rest of "+-5" as -5, so this pair of
    // signs has to be refused here.
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
  // Checking ptr against end refuses trailing characters, as in "12a" or "12 ", where from_chars
  // alone succeeds with 12. A number past the range, such as 9223372036854775808, sets ec instead.
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

void Data::SaveFloat(std::string_view key, float value) {
  engine::PlayerPrefs::SetFloat(key, value);
}
void Data::SaveInt(std::string_view key, std::int32_t value) {
  engine::PlayerPrefs::SetInt(key, value);
}
// Bools and 64-bit integers also arrive here, already turned into text by Save, which is why their
// loads expect a String entry.
void Data::SaveString(std::string_view key, std::string_view value) {
  engine::PlayerPrefs::SetString(key, value);
}

float Data::LoadFloat(std::string_view key, float defaultValue) {
  if (auto kind = OtherKind(key, engine::PrefKind::Float)) return LoadOtherKind(key, *kind, defaultValue);
  return engine::PlayerPrefs::GetFloat(key, defaultValue);
}

std::int32_t Data::LoadInt(std::string_view key, std::int32_t defaultValue) {
  if (auto kind = OtherKind(key, engine::PrefKind::Int)) return LoadOtherKind(key, *kind, defaultValue);
  return engine::PlayerPrefs::GetInt(key, defaultValue);
}

bool Data::LoadBool(std::string_view key, bool defaultValue) {
  if (auto kind = OtherKind(key, engine::PrefKind::String)) {
    // No number stands for a bool here.
    WarnUnreadable(key, "a bool", KindName(*kind));
    return defaultValue;
  }
  // The default travels as text too, so a missing key parses straight back to it without a
  // warning: true becomes "True" and then true again.
  const std::string text = engine::PlayerPrefs::GetString(key, ToText(defaultValue));
  if (auto value = ParseBool(text)) return *value;
  WarnUnreadable(key, "a bool", text);
  return defaultValue;
}

std::int64_t Data::LoadInt64(std::string_view key, std::int64_t defaultValue) {
  // A number found here was not saved by this class as a 64-bit value; an integer entry of 250
  // still loads as 250, with a warning.
  if (auto kind = OtherKind(key, engine::PrefKind::String)) return LoadOtherKind(key, *kind, defaultValue);
  const std::string text = engine::PlayerPrefs::GetString(key, ToText(defaultValue));
  if (auto value = ParseInt64(text)) return *value;
  WarnUnreadable(key, "a 64-bit integer", text);
  return defaultValue;
}

// Unlike the other loads, this one makes no kind check and gives no warning of its own.
std::string Data::LoadString(std::string_view key, const std::string& defaultValue) {
  return engine::PlayerPrefs::GetString(key, defaultValue);
}

}  // namespace game::state
