/*
 * Turns configuration text into a property tree and keeps typed records in step with it.
 * ConfigReader finds an entry by name, checks that it is a value or a subtree, and parses values
 * strictly, so a bad one costs a warning and the target keeps its default. Config parses and
 * converts JSON completely before touching its own tree. Each record is held weakly beside a clone
 * of the subtree it was read from, and RefreshRecords compares the two to decide which nodes to
 * read again.
 */
#include "framework/core/Config.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

#include "engine/BoundedInput.h"
#include "engine/Numbers.h"
#include "framework/logging/Log.h"

namespace framework::core {

using logging::Log;

// [SECTION] ConfigNode

void ConfigNode::Deserialize(const ConfigReader& reader) {
  // OnDeserialized comes last because it works on the values the two reads have just set.
  reader.Read("useThisConfig", useThisConfig);
  ReadFields(reader);
  OnDeserialized();
}

// [SECTION] ConfigReader

const PropertyTree::Entry* ConfigReader::Field(std::string_view name, bool wantTree) const {
  for (const auto& e : tree_.Entries()) {
    if (e.name != name) continue;
    // The first entry with the name decides: a wrong kind ends the search with a warning, while an
    // absent name gives null silently.
    if (static_cast<bool>(e.tree) != wantTree) {
      ReportWrongKind(name, wantTree);
      return nullptr;
    }
    return &e;
  }
  return nullptr;
}

std::string ConfigReader::Join(std::string_view name) const {
  std::string path = path_;
  // At the root the path is empty, so the bare name is returned without a leading separator.
  if (!path.empty()) path += PropertyTree::ConfigTreeSeparatorChar;
  path += name;
  return path;
}

void ConfigReader::ReportBadValue(std::string_view name, std::string_view kind,
                                  std::string_view value) const {
  Log::WarningFormat("Config value '{0}' is not a valid {1}: '{2}'. The default is used.", Join(name), kind,
                     value);
}

void ConfigReader::ReportWrongKind(std::string_view name, bool wantedTree) const {
  Log::WarningFormat("Config value '{0}' should be {1}. The default is used.", Join(name),
                     wantedTree ? "a list or a record" : "a single value");
}

void ConfigReader::Read(std::string_view name, std::string& out) const {
  if (const auto* e = Field(name, false)) out = e->property->Value();
}

void ConfigReader::Read(std::string_view name, bool& out) const {
  const auto* e = Field(name, false);
  if (!e) return;
  if (!ParseBool(e->property->Value(), out)) ReportBadValue(name, "boolean", e->property->Value());
}

bool ConfigReader::ParseBool(std::string_view text, bool& out) {
  auto equals = [&](std::string_view word) {
    // The four-iterator form also compares lengths, so "TRUE" matches but "tru" and "true " do
    // not.
    return std::equal(text.begin(), text.end(), word.begin(), word.end(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
  };
  if (equals("true")) return out = true, true;
  if (equals("false")) return out = false, true;
  return false;
}

namespace {
template <class T>
bool ParseWhole(std::string_view text, T& out) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, out);
  // Requiring ptr == end rejects trailing text: "12ms" stops after "12" and fails, although out
  // already holds 12.
  return ec == std::errc() && ptr == end && !text.empty();
}
}  // namespace

bool ConfigReader::ParseInteger(std::string_view text, long long& out) {
  return ParseWhole(text, out);
}

bool ConfigReader::ParseUnsigned(std::string_view text, unsigned long long& out) {
  // Refusing "-1" here lets ParseNumber fall through to the signed parse for enum masks.
  return !text.starts_with('-') && ParseWhole(text, out);
}

bool ConfigReader::ParseFloating(std::string_view text, double& out) {
  return ParseWhole(text, out);
}

bool ConfigReader::ParseFloat(std::string_view text, float& out) {
  double d = 0;
  if (!ParseWhole(text, d)) return false;
  // "1e39" fits a double but exceeds the float maximum of about 3.4e38, so it is refused and out
  // stays unchanged.
  const std::optional<float> narrowed = engine::NumberCast<float>(d);
  if (!narrowed) return false;
  out = *narrowed;
  return true;
}

// [SECTION] Config

Config::Config() {
  ObjectChanged.Add([this] { RefreshRecords(); });
}

bool Config::LoadFromText(std::string_view text) {
  std::string problem;
  std::shared_ptr<PropertyTree> tree;
  const auto json = engine::ParseBoundedJson(text, {engine::kMaxFileBytes, MaxDepth});
  if (!json) {
    problem = json.Reason();
  } else if (!json->is_object()) {
    problem = "The configuration must be a JSON object.";
  } else if (auto parsed = FromJson(*json)) {
    tree = std::move(*parsed);
  } else {
    problem = parsed.Reason();
  }
  if (!tree) {
    Log::Error("Corrupted config file. Check config.json.");
    Log::ErrorFormat("Json deserialization exception.\n{0}", problem);
    return false;
  }
  // Text that leads to no change still counts as taken, but notifies nobody.
  if (AssignFrom(*tree)) NotifyChanged();
  return true;
}

void Config::Patch(const nlohmann::json& patch) {
  // The whole patch is converted first, so a refused one leaves the tree as it was.
  const auto tree = FromJson(patch);
  if (!tree) {
    Log::ErrorFormat("Config patch refused: {0}", tree.Reason());
    return;
  }
  Update(**tree);
}

std::shared_ptr<ConfigNode> Config::FindRecord(std::string_view key, std::type_index type) {
  std::erase_if(records_, [](const Record& r) { return r.node.expired(); });
  for (const auto& r : records_)
    if (r.key == key && r.type == type) return r.node.lock();
  return nullptr;
}

void Config::Remember(std::string_view key, std::type_index type, const std::shared_ptr<ConfigNode>& node,
                      const PropertyTree& subtree) {
  node->key_ = std::string(key);
  node->Deserialize(ConfigReader(subtree, node->key_));
  // The snapshot is a clone, so later edits to the live tree cannot alter it and hide a change.
  records_.push_back({std::string(key), type, node, subtree.Clone()});
}

void Config::RefreshRecords() {
  // Handlers of UpdatedExternally may change the tree again; those changes are picked up by another
  // pass instead of a nested one.
  if (refreshing_) {
    refreshAgain_ = true;
    return;
  }
  refreshing_ = true;
  do {
    refreshAgain_ = false;
    std::erase_if(records_, [](const Record& r) { return r.node.expired(); });
    std::vector<std::shared_ptr<ConfigNode>> changed;
    for (auto& r : records_) {
      auto subtree = GetPropertyTree(r.key);
      // A node whose subtree has vanished keeps its last values and raises no event.
      if (!subtree || subtree->Equals(*r.snapshot)) continue;
      auto node = r.node.lock();
      node->Deserialize(ConfigReader(*subtree, r.key));
      r.snapshot = subtree->Clone();
      changed.push_back(std::move(node));
    }
    // Events wait until every changed node is re-read, so handlers never see a half-refreshed set.
    // Walking this separate list also lets a handler request new nodes, which may grow records_,
    // and its strong references keep the nodes alive meanwhile.
    for (auto& node : changed)
      node->UpdatedExternally.Invoke();
  } while (refreshAgain_);
  refreshing_ = false;
}

}  // namespace framework::core
