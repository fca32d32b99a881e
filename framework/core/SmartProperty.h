#pragma once
// SmartProperty<T>: a value holder that tells its listeners when the value changes. The
// configuration tree keeps its string values in these, so a reader can follow one setting
// (ValueChanged) instead of re-reading the whole tree. Main thread only, like its events.
#include <utility>

#include "engine/Event.h"

namespace framework::core {

template <class T>
class SmartProperty {
 public:
  SmartProperty() = default;
  explicit SmartProperty(T value) : value_(std::move(value)) {}
  SmartProperty(const SmartProperty&) = delete;
  SmartProperty& operator=(const SmartProperty&) = delete;

  const T& Value() const { return value_; }

  // Listeners hear of real changes only: setting the same value again is silent.
  void SetValue(T value) {
    if (value == value_) return;
    T old = std::exchange(value_, std::move(value));
    ValueChanged.Invoke(value_);
    ValueChangedFrom.Invoke(old, value_);
  }

  engine::Event<const T&> ValueChanged;                // (new value)
  engine::Event<const T&, const T&> ValueChangedFrom;  // (old value, new value)

 private:
  T value_{};
};

}  // namespace framework::core
