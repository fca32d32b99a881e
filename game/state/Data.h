#pragma once
// The game's only layer over the preferences store for progress.
//
// Data decides how each value type is stored: floats and 32-bit integers use the store's own float and
// integer entries; bools ("True"/"False") and 64-bit integers (decimal digits, leading minus for
// negatives) go through string entries, so a coin amount never passes through a float or a 32-bit
// integer. Property<T> and PropertyString bind one key each: they read the store once, on first use,
// cache the value, write every change through at once and announce it.
//
// Main thread only: reads, writes and change events all happen on it, and subscribers run inside the
// write, after the value has been stored.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "engine/Event.h"

namespace game::state {

class Data {
 public:
  template <class T>
  static void Save(std::string_view key, const T& value) {
    if constexpr (std::is_same_v<T, float>) {
      SaveFloat(key, value);
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
      SaveInt(key, value);
    } else if constexpr (std::is_same_v<T, bool>) {
      SaveString(key, value ? "True" : "False");
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
      // Written on every payment: the digits go through a buffer here rather than a string, which
      // would need the heap past fifteen of them.
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
      SaveString(key, std::string_view(digits, static_cast<std::size_t>(end - digits)));
    } else {
      static_assert(std::is_same_v<T, std::string>, "Data stores float, int32, int64, bool and string only");
      SaveString(key, value);
    }
  }

  // A missing key gives defaultValue. A stored text that does not convert back to T (only possible when
  // the store was changed from outside) counts as missing too, with a warning.
  template <class T>
  static T Load(std::string_view key, const T& defaultValue) {
    if constexpr (std::is_same_v<T, float>) {
      return LoadFloat(key, defaultValue);
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
      return LoadInt(key, defaultValue);
    } else if constexpr (std::is_same_v<T, bool>) {
      return LoadBool(key, defaultValue);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
      return LoadInt64(key, defaultValue);
    } else {
      static_assert(std::is_same_v<T, std::string>, "Data stores float, int32, int64, bool and string only");
      return LoadString(key, defaultValue);
    }
  }

  // Text forms of the string-encoded types.
  static std::string ToText(bool value) { return value ? "True" : "False"; }
  static std::string ToText(std::int64_t value) { return std::to_string(value); }
  // "True"/"False" in any letter case.
  static std::optional<bool> ParseBool(std::string_view text);
  // An optional sign and decimal digits; nothing else, and nothing outside the 64-bit range.
  static std::optional<std::int64_t> ParseInt64(std::string_view text);

 private:
  static void SaveFloat(std::string_view key, float value);
  static void SaveInt(std::string_view key, std::int32_t value);
  static void SaveString(std::string_view key, std::string_view value);
  static float LoadFloat(std::string_view key, float defaultValue);
  static std::int32_t LoadInt(std::string_view key, std::int32_t defaultValue);
  static bool LoadBool(std::string_view key, bool defaultValue);
  static std::int64_t LoadInt64(std::string_view key, std::int64_t defaultValue);
  static std::string LoadString(std::string_view key, const std::string& defaultValue);
};

// What a loaded number may be, for progress whose arithmetic needs it finite and not absurd (a level
// of 2^31 - 1 would overflow the next level). Unlike the bounds, it applies to the loaded value: one
// outside it is brought within, with a warning (CheckStored in Numbers.h). The stored entry itself
// stays as it is until the value is next written.
template <class T>
struct StoredRange {
  T min;
  T max;
};

// The check StoredRange asks for; defined with the other number checks in Numbers.cpp.
template <class T>
T CheckStored(std::string_view key, T value, T min, T max, T fallback);

// One persistent value (bool, int32, int64 or float) under one key, optionally kept within inclusive
// bounds. Holders for the same key do not share their caches, so the game makes one holder per key.
template <class T>
class Property {
 public:
  // Raised after each effective change, with the new value.
  engine::Event<T> OnValueChange;

  // Construction never touches the store; the first read does.
  Property(std::string dataKey, T defaultValue) : _dataKey(std::move(dataKey)), _defaultValue(defaultValue) {}
  Property(std::string dataKey, T defaultValue, T minValue, T maxValue)
      : _dataKey(std::move(dataKey)),
        _defaultValue(defaultValue),
        _minValue(minValue),
        _maxValue(maxValue),
        _clamped(true) {}
  Property(std::string dataKey, T defaultValue, StoredRange<T> stored)
      : _dataKey(std::move(dataKey)), _defaultValue(defaultValue), _stored(stored) {}
  Property(std::string dataKey, T defaultValue, T minValue, T maxValue, StoredRange<T> stored)
      : _dataKey(std::move(dataKey)),
        _defaultValue(defaultValue),
        _minValue(minValue),
        _maxValue(maxValue),
        _clamped(true),
        _stored(stored) {}
  Property(const Property&) = delete;
  Property& operator=(const Property&) = delete;

  const std::string& DataKey() const { return _dataKey; }

  // A loaded value is returned as stored, even outside the bounds; the next write clamps it. Only a
  // value outside the stored range (when there is one) is brought within it.
  T Value() const {
    if (!_value) {
      T loaded = Data::Load<T>(_dataKey, _defaultValue);
      if constexpr (!std::is_same_v<T, bool>)
        if (_stored) loaded = CheckStored<T>(_dataKey, loaded, _stored->min, _stored->max, _defaultValue);
      _value = loaded;
    }
    return *_value;
  }

  void SetValue(T v) {
    if (_clamped) {
      if (_minValue > v) {
        v = _minValue;
      } else if (_maxValue < v) {
        v = _maxValue;
      }
    }
    // Only the cache counts: a holder that was never read writes (and announces) its first value even
    // when the store already holds it.
    if (_value && *_value == v) return;
    _value = v;
    Data::Save<T>(_dataKey, v);
    OnValueChange.Invoke(v);
  }

  std::optional<T> Min() const { return _clamped ? std::optional<T>(_minValue) : std::nullopt; }
  std::optional<T> Max() const { return _clamped ? std::optional<T>(_maxValue) : std::nullopt; }

 private:
  std::string _dataKey;
  T _defaultValue;
  T _minValue{};
  T _maxValue{};
  mutable std::optional<T> _value;
  bool _clamped = false;
  std::optional<StoredRange<T>> _stored;
};

// A persistent string under one key.
class PropertyString {
 public:
  engine::Event<> OnValueChange;

  PropertyString(std::string dataKey, std::string defaultValue)
      : _dataKey(std::move(dataKey)), _defaultValue(std::move(defaultValue)) {}
  PropertyString(const PropertyString&) = delete;
  PropertyString& operator=(const PropertyString&) = delete;

  const std::string& DataKey() const { return _dataKey; }

  const std::string& Value() const {
    if (!_value) _value = Data::Load<std::string>(_dataKey, _defaultValue);
    return *_value;
  }

  void SetValue(std::string v) {
    if (_value && *_value == v) return;
    _value = std::move(v);
    Data::Save<std::string>(_dataKey, *_value);
    OnValueChange.Invoke();
  }

 private:
  std::string _dataKey;
  std::string _defaultValue;
  mutable std::optional<std::string> _value;
};

}  // namespace game::state
