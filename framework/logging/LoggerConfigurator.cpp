/*
 * Turns the "logger" configuration node into what the logger asks for: an output class, additional
 * outputs, severity masks and one flat category list. Load fetches the node, puts it in a slot
 * shared by the whole process and subscribes to its updates, which it passes on as change events.
 * After each reading OnDeserialized completes short output names, and the getters then check those
 * names against the registered output classes.
 */
#include "framework/logging/LoggerConfigurator.h"

#include <stdexcept>

#include "framework/core/Core.h"
#include "framework/core/Exceptions.h"

namespace framework::logging {

void CategoryConfig::ReadFields(const core::ConfigReader& reader) {
  reader.Read("category", category);
  reader.Read("logTypeFilter", logTypeFilter);
  reader.Read("minimumPriority", minimumPriority);
  reader.Read("readOnlyCategory", readOnlyCategory);
}

void OutputChoice::ReadFields(const core::ConfigReader& reader) {
  reader.Read("outputType", outputType);
  reader.Read("typeFilter", typeFilter);
}

void BuildFilterSettings::ReadFields(const core::ConfigReader& reader) {
  reader.Read("outputType", outputType);
  reader.Read("typeFilter", typeFilter);
  reader.Read("autogenerateCategories", autogenerateCategories);
  reader.Read("additionalOutputs", additionalOutputs);
}

void CategoryGroup::ReadFields(const core::ConfigReader& reader) {
  reader.Read("disableNameChanges", disableNameChanges);
  reader.Read("disableCategoriesChanges", disableCategoriesChanges);
  reader.Read("name", name);
  reader.Read("categories", categories);
}

// [SECTION] LoggerConfiguratorConfigNode

void LoggerConfiguratorConfigNode::ReadFields(const core::ConfigReader& reader) {
  reader.Read("releaseBuildFilterSettings", releaseBuildFilterSettings);
  reader.Read("devBuildFilterSettings", devBuildFilterSettings);
  reader.Read("editorFilterSettings", editorFilterSettings);
  reader.Read("predefinedCategories", predefinedCategories);
  reader.Read("customCategories", customCategories);
  reader.Read("groupedCategories", groupedCategories);
}

namespace {
// Matches the bare name exactly and leaves any other text as it is. It has to run before
// CheckedOutputType, which looks names up as given.
void CompleteEngineOutputName(std::string& outputType) {
  if (outputType == "EngineOutput") outputType = std::string(EngineOutput::TypeName);
}

// The name when it is a known output class; otherwise a soft error and none.
std::string CheckedOutputType(const std::string& name) {
  if (OutputTypes().Implements<ILoggerOutput>(name)) return name;
  core::Exceptions::Throw(
      std::invalid_argument("Logger output type '" + name + "' is unknown or is not a logger output."));
  return {};
}
}  // namespace

void LoggerConfiguratorConfigNode::OnDeserialized() {
  for (auto* settings : {&releaseBuildFilterSettings, &devBuildFilterSettings, &editorFilterSettings}) {
    CompleteEngineOutputName(settings->outputType);
    for (auto& output : settings->additionalOutputs)
      CompleteEngineOutputName(output.outputType);
  }
  // Categories are kept between calls, so new content must drop them or an update would go unseen.
  categories_.reset();
}

// The pointer leads into the kept list, so it is good only until the next OnDeserialized empties
// it. With 2 predefined, 1 custom and groups of 3 and 1 categories the list has 7 entries, the
// custom one at index 2. Duplicate names are kept here.
const std::vector<CategoryConfig>* LoggerConfiguratorConfigNode::Categories() const {
  if (!categories_) {
    std::vector<CategoryConfig> all = predefinedCategories.categories;
    all.insert(all.end(), customCategories.begin(), customCategories.end());
    for (const auto& group : groupedCategories)
      all.insert(all.end(), group.categories.begin(), group.categories.end());
    categories_ = std::move(all);
  }
  return &*categories_;
}

// The name is checked on each call, so a bad one raises its error again every time.
std::string LoggerConfiguratorConfigNode::OutputProviderType() const {
  return CheckedOutputType(CurrentBuildFilterSettings().outputType);
}

std::vector<OutputChoice> LoggerConfiguratorConfigNode::AdditionalOutputs() const {
  std::vector<OutputChoice> outputs;
  for (const auto& output : CurrentBuildFilterSettings().additionalOutputs)
    if (auto type = CheckedOutputType(output.outputType); !type.empty())
      outputs.push_back({type, output.typeFilter});
  return outputs;
}

// [SECTION] LoggerConfiguratorOutputLoader

namespace {
// Null until a Load finds a node. This strong reference keeps the node alive while a loader holds
// it only weakly.
std::shared_ptr<LoggerOutputConfig>& Current() {
  static std::shared_ptr<LoggerOutputConfig> node;
  return node;
}
}  // namespace

std::shared_ptr<LoggerOutputConfig> LoggerConfiguratorOutputLoader::CurrentNode() {
  return Current();
}

LoggerConfiguratorOutputLoader::~LoggerConfiguratorOutputLoader() {
  Unsubscribe();
}

void LoggerConfiguratorOutputLoader::Unsubscribe() {
  // If the node is already gone, its event went with it and there is nothing to remove.
  if (auto node = subscribed_.lock()) node->UpdatedExternally.Remove(subscription_);
  subscribed_.reset();
  subscription_ = 0;
}

std::shared_ptr<const ILoggerOutputConfig> LoggerConfiguratorOutputLoader::Load() {
  // Comes first so that loading twice does not leave two subscriptions on the same node.
  Unsubscribe();
  auto node = core::Core::Config().GetDeserializedPropertyTree<LoggerOutputConfig>(
      LoggerConfiguratorConfigNode::NodeKey);
  // Stored even when null, so a node that has disappeared does not linger as the current one.
  Current() = node;
  if (!node) return nullptr;
  subscribed_ = node;
  // The callback captures this loader, which is why the destructor must unsubscribe. An update
  // changes the node in place, so the same node is passed as both new and old.
  subscription_ = node->UpdatedExternally.Add([this] {
    if (auto current = subscribed_.lock()) LoggerOutputConfigChangedFrom.Invoke(current, current);
  });
  return node;
}

// Without a node the answer is false, although the setting itself defaults to true.
bool LoggerConfiguratorOutputLoader::AutogenerateCategories() const {
  const auto& node = Current();
  return node && node->CurrentBuildFilterSettings().autogenerateCategories;
}

}  // namespace framework::logging
