#pragma once
// PropertyTree: the framework's configuration as a tree of named string values.
//
// A node holds named properties (string values in SmartProperty holders, so a reader can follow one
// value) and named child trees, in the order they were added. A node with a sequential layout is a
// list: its children are named "0", "1", ... Paths address nested entries with '/'
// ("servicesFacade/servicesConfig/assetsServiceType").
//
// Every change made through these operations raises ObjectChanged on the node that changed and on
// each of its ancestors, so the root hears of every change below it. Setting a property's value
// directly on its holder raises only the holder's events. Main thread only.
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/Event.h"
#include "engine/Result.h"
#include "framework/core/SmartProperty.h"

namespace framework::core {

class PropertyTree {
 public:
  using Property = SmartProperty<std::string>;
  static constexpr char ConfigTreeSeparatorChar = '/';
  // Deeper JSON than this is refused: no real configuration nests this far, and the limit keeps
  // the recursive walks over the tree bounded whatever the file holds.
  static constexpr int MaxDepth = 64;

  // One named entry: either a property or a child tree.
  struct Entry {
    std::string name;
    std::shared_ptr<Property> property;
    std::shared_ptr<PropertyTree> tree;
  };

  explicit PropertyTree(bool hasSequentialLayout = false) : sequential_(hasSequentialLayout) {}
  virtual ~PropertyTree();
  PropertyTree(const PropertyTree&) = delete;
  PropertyTree& operator=(const PropertyTree&) = delete;

  bool HasSequentialLayout() const { return sequential_; }
  void SetHasSequentialLayout(bool sequential) { sequential_ = sequential; }

  // Entries in the order they were added.
  const std::vector<Entry>& Entries() const { return entries_; }
  std::vector<std::pair<std::string, std::shared_ptr<Property>>> Properties() const;
  std::vector<std::pair<std::string, std::shared_ptr<PropertyTree>>> PropertyTrees() const;

  bool ContainsKey(std::string_view path) const {
    return ContainsPropertyKey(path) || ContainsPropertyTreeKey(path);
  }
  bool ContainsPropertyKey(std::string_view path) const { return GetProperty(path) != nullptr; }
  bool ContainsPropertyTreeKey(std::string_view path) const { return GetPropertyTree(path) != nullptr; }

  // Null when the path is malformed or leads nowhere.
  std::shared_ptr<Property> GetProperty(std::string_view path) const;
  std::shared_ptr<PropertyTree> GetPropertyTree(std::string_view path) const;
  // The value at `path`, or `fallback` when there is no such property.
  std::string GetValue(std::string_view path, std::string_view fallback = {}) const;

  // The add operations create missing intermediate trees. They fail (false) on a malformed path, when
  // the path runs through a property, or when the last name is already taken (AddOrUpdateProperty
  // only fails when that name holds a tree).
  bool AddProperty(std::string_view path, std::string value);
  bool AddOrUpdateProperty(std::string_view path, std::string value);
  // Adopts `tree` (a tree that already has a parent is copied instead).
  bool AddPropertyTree(std::string_view path, std::shared_ptr<PropertyTree> tree);
  bool RemoveProperty(std::string_view path);
  bool RemovePropertyTree(std::string_view path);

  // Merges `other` into this tree: its properties are added or updated in place (so followers of a
  // holder keep following it), its record subtrees are merged recursively, and its list subtrees
  // replace the lists here. Nothing is removed.
  void Update(const PropertyTree& other);

  std::shared_ptr<PropertyTree> Clone() const;
  bool Equals(const PropertyTree& other) const;

  // Builds a tree from JSON: objects become record trees, arrays list trees, nulls are left out and
  // other values become properties holding their text ("true", "12", "0.5", the string itself).
  // Fails when the JSON nests deeper than MaxDepth.
  static engine::Result<std::shared_ptr<PropertyTree>> FromJson(const nlohmann::json& json);

  engine::Event<> ObjectChanged;

 protected:
  // Drops every entry (raising ObjectChanged when there were any).
  void Clear();
  // Makes this tree equal to `other`, keeping the holders and subtrees of entries that stay; true
  // when anything changed.
  bool AssignFrom(const PropertyTree& other);
  void NotifyChanged();

 private:
  // By name: a scan while the tree is small, a hash index once it is large (a translation file puts
  // 100,000 texts in one tree, and every insertion looks its name up first).
  Entry* Find(std::string_view name);
  const Entry* Find(std::string_view name) const;
  // After entries were erased or replaced; appends need nothing (Find indexes them when it next runs).
  void Reindex();
  // The tree that holds the last name of `path` (created on the way when `create`), and that name.
  PropertyTree* Owner(std::string_view path, bool create, std::string_view* last);
  const PropertyTree* Owner(std::string_view path, std::string_view* last) const;
  void Adopt(Entry& entry);
  void Release(Entry& entry);
  bool MergeFrom(const PropertyTree& other);
  struct Deferred {
    std::vector<std::pair<std::shared_ptr<Property>, std::string>> values;
    std::vector<PropertyTree*> changedChildren;
  };
  void SyncFrom(const PropertyTree& other, Deferred& deferred);
  void CopyEntriesFrom(const PropertyTree& other);

  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  static constexpr std::size_t kIndexFrom = 16;

  bool sequential_ = false;
  std::vector<Entry> entries_;
  PropertyTree* parent_ = nullptr;
  // Name to position for entries_[0, indexed_). A position whose entry no longer has that name (one
  // taken over while the tree is rebuilt) reads as not found.
  mutable std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> index_;
  mutable std::size_t indexed_ = 0;
};

}  // namespace framework::core
