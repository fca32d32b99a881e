#pragma once
// Severities and the per-category filter entries of the logger's configuration.
#include <array>
#include <cstdint>
#include <string>

namespace framework::core {
class ConfigReader;
}

namespace framework::logging {

// Flags. Masks read from configuration may carry any bits; the default mask passes everything.
enum class Severity : std::uint32_t { None = 0, Info = 1, Warning = 2, Error = 4, All = 7 };

inline constexpr Severity kDefaultSeverityMask = static_cast<Severity>(2147483647u);

constexpr Severity operator|(Severity a, Severity b) {
  return static_cast<Severity>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr Severity operator&(Severity a, Severity b) {
  return static_cast<Severity>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}
constexpr bool Any(Severity s) {
  return s != Severity::None;
}

// The mask of the severities whose flags are set.
constexpr Severity EvaluateSeverityFilter(bool logInfo, bool logWarning, bool logError) {
  return (logInfo ? Severity::Info : Severity::None) | (logWarning ? Severity::Warning : Severity::None) |
         (logError ? Severity::Error : Severity::None);
}
constexpr Severity EvaluateSeverityFilter(const std::array<bool, 3>& flags) {
  return EvaluateSeverityFilter(flags[0], flags[1], flags[2]);
}

// One category entry: messages whose categories include `category` pass when their severity is in
// `logTypeFilter` and their priority is at least `minimumPriority`.
struct CategoryConfig {
  std::string category;
  Severity logTypeFilter = kDefaultSeverityMask;
  std::uint32_t minimumPriority = 0;
  bool readOnlyCategory = false;  // for configuration tools; no effect on filtering

  void ReadFields(const core::ConfigReader& reader);  // LoggerConfigurator.cpp
};

}  // namespace framework::logging
