#pragma once
// The SDK's local configuration: the property list shipped in the app ("Android/AndroidConfiguration"
// among the resources), whose root is a dictionary with string keys. Every value is read as its text
// form: strings as they are, booleans "True"/"False", integers and reals in invariant decimal form.
// Switches are on only when their text is exactly "TRUE" (see IsTrue).
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Result.h"

namespace sdk {

using ConfigurationValues = std::map<std::string, std::string, std::less<>>;

class LocalConfiguration {
 public:
  static constexpr const char* ResourceName = "Android/AndroidConfiguration";

  // XML or binary property list; fails when the bytes are not a property list whose root is a
  // dictionary, and, before libplist reads them, when they are past its bounds: more than 1 MiB, a
  // NUL character in the text, more than 64 arrays and dictionaries, or in a binary list one array
  // or dictionary referred to twice (all of which no honest configuration has).
  static engine::Result<ConfigurationValues> Parse(std::string_view bytes);
  // The resource, parsed; none (with an error logged) when it is missing or unusable.
  static std::optional<ConfigurationValues> Load();

  // Exactly "TRUE": the local configuration's switch convention.
  static bool IsTrue(std::string_view value) { return value == "TRUE"; }

  // Waits the configuration may ask for stay within this.
  static constexpr float kMaxSeconds = 600;
  // The value `text` of `key` as a number of seconds: an invariant decimal from 0 to kMaxSeconds.
  // Any other text is replaced by `fallback` with a warning naming the key and the text; empty
  // (the key is absent) gives `fallback` without one.
  static float Seconds(std::string_view key, std::string_view text, float fallback);
};

}  // namespace sdk
