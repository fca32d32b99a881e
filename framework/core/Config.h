#pragma once
// The framework configuration: one PropertyTree loaded from "Core/config.json", and the typed
// records (configuration nodes) that services read from it by key.
//
//   auto node = Core::Config().GetDeserializedPropertyTree<ConsentConfigNode>("consent");
//
// A node reads its fields from the subtree by their field names (ConfigNode::ReadFields). Asking
// again for the same key and type answers the same record while anyone still holds it; when the
// subtree changes later (a patch, a reload), the record is re-read in place and raises
// UpdatedExternally. Main thread only.
#include <concepts>
#include <limits>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "engine/Event.h"
#include "framework/core/PropertyTree.h"

namespace framework::core {

class ConfigReader;

// Base of every configuration node.
class ConfigNode {
 public:
  virtual ~ConfigNode() = default;

  // The node's key in the configuration tree.
  const std::string& Key() const { return key_; }

  bool useThisConfig = false;

  // Raised after the node's content was re-read because its subtree changed.
  engine::Event<> UpdatedExternally;

  // Reads useThisConfig and then the node's own fields; absent fields keep their current values.
  void Deserialize(const ConfigReader& reader);

 protected:
  virtual void ReadFields(const ConfigReader& reader) {}
  // Runs after every (re-)read: the place to normalise values or drop cached derived data.
  virtual void OnDeserialized() {}

 private:
  friend class Config;
  std::string key_;
};

// A record type nested in a node: anything with ReadFields(const ConfigReader&).
template <class T>
concept ConfigRecord = requires(T& record, const ConfigReader& reader) {
  record.ReadFields(reader);
};

template <class T>
concept ConfigNumber = (std::is_arithmetic_v<T> || std::is_enum_v<T>)&&!std::is_same_v<T, bool>;
template <class T>
concept ConfigNodeType = std::derived_from<T, ConfigNode> && std::default_initializable<T>;

// Reads typed fields out of one subtree. A field that is absent leaves the target untouched; a value
// that cannot be read as the field's type is reported with a warning naming its path and leaves the
// target untouched too, so a bad value costs only that one setting.
class ConfigReader {
 public:
  ConfigReader(const PropertyTree& tree, std::string path) : tree_(tree), path_(std::move(path)) {}

  const PropertyTree& Tree() const { return tree_; }
  const std::string& Path() const { return path_; }

  void Read(std::string_view name, std::string& out) const;
  void Read(std::string_view name, bool& out) const;
  template <ConfigNumber T>
  void Read(std::string_view name, T& out) const {
    const auto* e = Field(name, false);
    if (!e) return;
    T value{};
    if (ParseNumber(e->property->Value(), value)) {
      out = value;
    } else {
      ReportBadValue(name, NumberKind<T>(), e->property->Value());
    }
  }
  template <ConfigRecord T>
  void Read(std::string_view name, T& out) const {
    if (const auto* e = Field(name, true)) out.ReadFields(ConfigReader(*e->tree, Join(name)));
  }
  // A list: every entry of the subtree in order (a record subtree is read in order too). The list
  // is replaced, not appended to; entries that cannot be read are skipped with a warning.
  template <class T>
  void Read(std::string_view name, std::vector<T>& out) const {
    const auto* e = Field(name, true);
    if (!e) return;
    const ConfigReader list(*e->tree, Join(name));
    std::vector<T> items;
    for (const auto& item : e->tree->Entries()) {
      T value{};
      if (list.ReadEntry(item, value)) items.push_back(std::move(value));
    }
    out = std::move(items);
  }

 private:
  // The entry named `name` when it has the expected kind; a wrong kind is reported.
  const PropertyTree::Entry* Field(std::string_view name, bool wantTree) const;
  std::string Join(std::string_view name) const;
  void ReportBadValue(std::string_view name, std::string_view kind, std::string_view value) const;
  void ReportWrongKind(std::string_view name, bool wantedTree) const;

  template <class T>
  bool ReadEntry(const PropertyTree::Entry& entry, T& out) const {
    if constexpr (ConfigRecord<T>) {
      if (!entry.tree) {
        ReportWrongKind(entry.name, true);
        return false;
      }
      out.ReadFields(ConfigReader(*entry.tree, Join(entry.name)));
      return true;
    } else {
      if (!entry.property) {
        ReportWrongKind(entry.name, false);
        return false;
      }
      if constexpr (std::is_same_v<T, std::string>) {
        out = entry.property->Value();
        return true;
      } else if constexpr (std::is_same_v<T, bool>) {
        if (ParseBool(entry.property->Value(), out)) return true;
        ReportBadValue(entry.name, "boolean", entry.property->Value());
        return false;
      } else {
        if (ParseNumber(entry.property->Value(), out)) return true;
        ReportBadValue(entry.name, NumberKind<T>(), entry.property->Value());
        return false;
      }
    }
  }

  template <class T>
  static constexpr std::string_view NumberKind() {
    if constexpr (std::is_floating_point_v<T>)
      return "number";
    else
      return "whole number";
  }

  static bool ParseBool(std::string_view text, bool& out);
  static bool ParseInteger(std::string_view text, long long& out);
  static bool ParseUnsigned(std::string_view text, unsigned long long& out);
  static bool ParseFloating(std::string_view text, double& out);
  // As ParseFloating, refusing a value beyond the float range rather than making it infinite.
  static bool ParseFloat(std::string_view text, float& out);
  template <class T>
  static bool ParseNumber(std::string_view text, T& out) {
    if constexpr (std::is_enum_v<T>) {
      // Flag masks may be written signed (-1) or unsigned; both mean the same bits.
      using U = std::underlying_type_t<T>;
      using S = std::make_signed_t<U>;
      using W = std::make_unsigned_t<U>;
      long long s = 0;
      unsigned long long u = 0;
      if (ParseUnsigned(text, u) && u <= std::numeric_limits<W>::max()) {
        out = static_cast<T>(static_cast<U>(static_cast<W>(u)));
        return true;
      }
      if (ParseInteger(text, s) && s >= std::numeric_limits<S>::min() && s <= std::numeric_limits<S>::max()) {
        out = static_cast<T>(static_cast<U>(static_cast<S>(s)));
        return true;
      }
      return false;
    } else if constexpr (std::is_floating_point_v<T>) {
      if constexpr (std::is_same_v<T, float>) {
        return ParseFloat(text, out);
      } else {
        double d = 0;
        if (!ParseFloating(text, d)) return false;
        out = static_cast<T>(d);
        return true;
      }
    } else if constexpr (std::is_signed_v<T>) {
      long long v = 0;
      if (!ParseInteger(text, v) || v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
        return false;
      out = static_cast<T>(v);
      return true;
    } else {
      unsigned long long v = 0;
      if (!ParseUnsigned(text, v) || v > std::numeric_limits<T>::max()) return false;
      out = static_cast<T>(v);
      return true;
    }
  }

  const PropertyTree& tree_;
  std::string path_;
};

class Config : public PropertyTree {
 public:
  Config();

  // Replaces the tree with the JSON object in `text`. Text that is not a JSON object is reported
  // ("Corrupted config file. Check config.json." and the parser's message) and leaves the tree as
  // it was; answers whether the text was taken.
  bool LoadFromText(std::string_view text);

  // The node of type T read from the subtree at `key`, or null when there is no such subtree.
  template <ConfigNodeType T>
  std::shared_ptr<T> GetDeserializedPropertyTree(std::string_view key) {
    auto subtree = GetPropertyTree(key);
    if (!subtree) return nullptr;
    if (auto existing = FindRecord(key, typeid(T))) return std::static_pointer_cast<T>(existing);
    auto node = std::make_shared<T>();
    Remember(key, typeid(T), node, *subtree);
    return node;
  }

  // Run-time patches: merges a JSON object into the tree as Update does.
  void Patch(const nlohmann::json& patch);

 private:
  struct Record {
    std::string key;
    std::type_index type;
    std::weak_ptr<ConfigNode> node;
    std::shared_ptr<PropertyTree> snapshot;  // the subtree as it was last read
  };
  std::shared_ptr<ConfigNode> FindRecord(std::string_view key, std::type_index type);
  void Remember(std::string_view key, std::type_index type, const std::shared_ptr<ConfigNode>& node,
                const PropertyTree& subtree);
  void RefreshRecords();

  std::vector<Record> records_;
  bool refreshing_ = false;
  bool refreshAgain_ = false;
};

}  // namespace framework::core
