#pragma once
// The logger's configuration node ("logger" in Core/config.json), the loader that hands it to the
// logger, and the framework service that exposes it.
//
//   "logger": {
//     "releaseBuildFilterSettings": {"outputType": "framework.logging.TerminalOutput", "typeFilter": 6,
//                                    "autogenerateCategories": true,
//                                    "additionalOutputs": [{"outputType": "framework.logging.FileOutput",
//                                                           "typeFilter": 7}]},
//     "customCategories": [{"category": "framework.crosspromo", "logTypeFilter": 4}],
//     "groupedCategories": [{"name": "Ads", "categories": [...]}]
//   }
//
// This program is a release build: the release settings are the ones in force; the development
// and editor settings are read and kept for configuration tools only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Event.h"
#include "framework/core/Config.h"
#include "framework/core/CoreService.h"
#include "framework/core/ServiceDeclarations.h"
#include "framework/logging/LoggerOutputConfig.h"

namespace framework::logging {

struct BuildFilterSettings {
  std::string outputType = std::string(EngineOutput::TypeName);
  Severity typeFilter = kDefaultSeverityMask;
  bool autogenerateCategories = true;
  // Outputs beside outputType, with the same categories and their own severity masks.
  std::vector<OutputChoice> additionalOutputs;

  void ReadFields(const core::ConfigReader& reader);
};

struct CategoryGroup {
  bool disableNameChanges = false;
  bool disableCategoriesChanges = false;
  std::string name;
  std::vector<CategoryConfig> categories;

  void ReadFields(const core::ConfigReader& reader);
};

class LoggerConfiguratorConfigNode : public core::ConfigNode, public ILoggerOutputConfig {
 public:
  static constexpr std::string_view NodeKey = "logger";

  BuildFilterSettings releaseBuildFilterSettings;
  BuildFilterSettings devBuildFilterSettings;
  BuildFilterSettings editorFilterSettings;
  CategoryGroup predefinedCategories{false, false, "Predefined Categories", {}};
  std::vector<CategoryConfig> customCategories;
  std::vector<CategoryGroup> groupedCategories;

  const BuildFilterSettings& CurrentBuildFilterSettings() const { return releaseBuildFilterSettings; }

  // The predefined group's categories, then the custom ones, then every group's in order; worked
  // out once per reading of the node.
  const std::vector<CategoryConfig>* Categories() const override;
  Severity TypeFilter() const override { return CurrentBuildFilterSettings().typeFilter; }
  // The current settings' output class; an unknown class, or one that is not an output, is a soft
  // error and gives none.
  std::string OutputProviderType() const override;
  // The current settings' additional outputs; one that names no output class is a soft error and is
  // left out.
  std::vector<OutputChoice> AdditionalOutputs() const override;
  bool DisableBuiltInOutput() const override { return true; }
  std::string_view ConfigTypeName() const override {
    return "framework.logging.LoggerConfiguratorConfigNode";
  }

 protected:
  void ReadFields(const core::ConfigReader& reader) override;
  // Completes a bare "EngineOutput" to the full class name (additional outputs too), and drops the categories
  // worked out from the previous content.
  void OnDeserialized() override;

 private:
  mutable std::optional<std::vector<CategoryConfig>> categories_;
};

// The record the framework loads for the "logger" node.
class LoggerOutputConfig final : public LoggerConfiguratorConfigNode {
 public:
  std::string_view ConfigTypeName() const override { return "framework.logging.LoggerOutputConfig"; }
};

// Loads the "logger" node from Core::Config() and tells the logger when the node is updated.
class LoggerConfiguratorOutputLoader final : public ILoggerOutputConfigLoader {
 public:
  ~LoggerConfiguratorOutputLoader() override;

  std::shared_ptr<const ILoggerOutputConfig> Load() override;
  bool AutogenerateCategories() const override;

  // The node the last Load found (kept alive here), or null.
  static std::shared_ptr<LoggerOutputConfig> CurrentNode();

 private:
  void Unsubscribe();
  std::weak_ptr<LoggerOutputConfig> subscribed_;
  engine::Subscription subscription_ = 0;
};

class ILoggerConfiguratorService {
 public:
  static constexpr std::string_view TypeName = "framework.logging.ILoggerConfiguratorService";
  static constexpr core::ServiceTypeKey ServiceTypeKey{
      "servicesFacade/servicesConfig/loggerConfiguratorServiceType",
      "framework.logging.LoggerConfiguratorService"};
  virtual ~ILoggerConfiguratorService() = default;
  virtual std::shared_ptr<logging::LoggerOutputConfig> LoggerOutputConfig() const = 0;
};

class LoggerConfiguratorService final : public core::CoreService, public ILoggerConfiguratorService {
 public:
  static constexpr std::string_view TypeName = "framework.logging.LoggerConfiguratorService";
  std::shared_ptr<logging::LoggerOutputConfig> LoggerOutputConfig() const override {
    return LoggerConfiguratorOutputLoader::CurrentNode();
  }
};

}  // namespace framework::logging
