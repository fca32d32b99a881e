#pragma once
// What configures one logger output, and the loaders that supply such configurations.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Event.h"
#include "framework/logging/LoggerOutput.h"
#include "framework/logging/Severity.h"

namespace framework::core {
class ConfigReader;
}

namespace framework::logging {

// One more output of a configuration: its class and the severities it writes.
struct OutputChoice {
  std::string outputType;
  Severity typeFilter = kDefaultSeverityMask;

  void ReadFields(const core::ConfigReader& reader);  // LoggerConfigurator.cpp
};

class ILoggerOutputConfig {
 public:
  virtual ~ILoggerOutputConfig() = default;
  // Category entries, or null when the configuration has none.
  virtual const std::vector<CategoryConfig>* Categories() const = 0;
  virtual Severity TypeFilter() const = 0;
  // Full class name of the output to use (see OutputTypes()); empty when there is none.
  virtual std::string OutputProviderType() const = 0;
  // Further outputs that filter with this configuration's categories, each behind its own severity
  // mask instead of TypeFilter (a console that shows warnings beside a file that keeps everything).
  virtual std::vector<OutputChoice> AdditionalOutputs() const { return {}; }
  // While this configuration is active the built-in output is switched off.
  virtual bool DisableBuiltInOutput() const = 0;
  // The configuration's own class name, for messages.
  virtual std::string_view ConfigTypeName() const = 0;
};

// The built-in configuration: everything to the engine's console.
class DefaultOutputConfig final : public ILoggerOutputConfig {
 public:
  const std::vector<CategoryConfig>* Categories() const override { return nullptr; }
  Severity TypeFilter() const override { return kDefaultSeverityMask; }
  std::string OutputProviderType() const override { return std::string(EngineOutput::TypeName); }
  bool DisableBuiltInOutput() const override { return false; }
  std::string_view ConfigTypeName() const override { return "framework.logging.DefaultOutputConfig"; }
};

class ILoggerOutputConfigLoader {
 public:
  virtual ~ILoggerOutputConfigLoader() = default;
  virtual std::shared_ptr<const ILoggerOutputConfig> Load() = 0;
  virtual bool AutogenerateCategories() const = 0;

  // (newConfig, oldConfig); either may be null.
  engine::Event<std::shared_ptr<const ILoggerOutputConfig>, std::shared_ptr<const ILoggerOutputConfig>>
      LoggerOutputConfigChangedFrom;
};

}  // namespace framework::logging
