/*
 * Keeps configuration as a tree whose entries are each a text property or a subtree, in order,
 * reached by separator-joined paths. Path operations use Owner to walk to the tree that holds the
 * last name, then look up or edit the entry there. Edits must keep the entry list, the name index
 * that Find builds lazily and the subtrees' parent pointers in step; NotifyChanged climbs those
 * pointers. Update merges in place, so surviving properties and subtrees stay the same objects for
 * their listeners. FromJson builds a new tree through Fill and AddJson.
 */
#include "framework/core/PropertyTree.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace framework::core {
namespace {

// Splits off the first name of a path; false when the path is malformed (empty names).
bool NextName(std::string_view& rest, std::string_view& name) {
  // Without a separator, substr takes the whole rest. A leading or doubled separator gives an
  // empty name and a trailing one leaves an empty rest; both fail, as does an empty path.
  const auto slash = rest.find(PropertyTree::ConfigTreeSeparatorChar);
  name = rest.substr(0, slash);
  rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  return !name.empty() && (slash == std::string_view::npos || !rest.empty());
}

std::string ScalarText(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  return value.dump();  // numbers: their shortest round-trip text
}

// Declared ahead because Fill and AddJson call each other, once per nesting level.
engine::Result<> Fill(PropertyTree& tree, const nlohmann::json& json, int depth);

// Adds one JSON member or element under `name`.
engine::Result<> AddJson(PropertyTree& tree, const std::string& name, const nlohmann::json& value,
                         int depth) {
  // A null adds no entry, but array positions are kept: [1, null, 2] gives the names "0" and "2".
  if (value.is_null()) return {};
  if (value.is_object() || value.is_array()) {
    // The root is filled at depth 1. With a limit of 3, objects or arrays may sit at levels 2 and
    // 3, and one inside level 3 is refused. This also bounds the recursion.
    if (depth >= PropertyTree::MaxDepth)
      return engine::Fail("The configuration nests deeper than " + std::to_string(PropertyTree::MaxDepth) +
                          " levels.");
    auto child = std::make_shared<PropertyTree>(value.is_array());
    // Filled before it is attached, so a failure never hangs a half-read subtree on `tree`.
    if (auto filled = Fill(*child, value, depth + 1); !filled) return filled;
    tree.AddPropertyTree(name, std::move(child));
    return {};
  }
  tree.AddProperty(name, ScalarText(value));
  return {};
}

engine::Result<> Fill(PropertyTree& tree, const nlohmann::json& json, int depth) {
  if (json.is_array()) {
    for (std::size_t i = 0; i < json.size(); ++i)
      if (auto added = AddJson(tree, std::to_string(i), json[i], depth); !added) return added;
    return {};
  }
  for (const auto& [name, value] : json.items()) {
    // A name with a separator could never be addressed by a path; keep the rest of the file usable.
    if (name.empty() || name.find(PropertyTree::ConfigTreeSeparatorChar) != std::string::npos) continue;
    if (auto added = AddJson(tree, name, value, depth); !added) return added;
  }
  return {};
}

}  // namespace

// Subtrees are shared and may outlive this tree; their parent pointer must not dangle.
PropertyTree::~PropertyTree() {
  for (auto& e : entries_)
    if (e.tree && e.tree->parent_ == this) e.tree->parent_ = nullptr;
}

std::vector<std::pair<std::string, std::shared_ptr<PropertyTree::Property>>> PropertyTree::Properties()
    const {
  std::vector<std::pair<std::string, std::shared_ptr<Property>>> out;
  for (const auto& e : entries_)
    if (e.property) out.emplace_back(e.name, e.property);
  return out;
}

std::vector<std::pair<std::string, std::shared_ptr<PropertyTree>>> PropertyTree::PropertyTrees() const {
  std::vector<std::pair<std::string, std::shared_ptr<PropertyTree>>> out;
  for (const auto& e : entries_)
    if (e.tree) out.emplace_back(e.name, e.tree);
  return out;
}

// Small trees are searched in order; from kIndexFrom entries on, the index first catches up with
// entries appended since the last call. The returned pointer goes stale as soon as `entries_`
// grows or shrinks.
PropertyTree::Entry* PropertyTree::Find(std::string_view name) {
  if (entries_.size() < kIndexFrom) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name == name; });
    return it == entries_.end() ? nullptr : &*it;
  }
  // Names are unique in a tree, so the first position recorded for a name is its only one.
  for (; indexed_ < entries_.size(); ++indexed_)
    index_.try_emplace(entries_[indexed_].name, indexed_);
  const auto it = index_.find(name);
  if (it == index_.end()) return nullptr;
  Entry& e = entries_[it->second];
  // The name is compared again because SyncFrom blanks the names of entries it has taken while the
  // index still lists them.
  return e.name == name ? &e : nullptr;
}

const PropertyTree::Entry* PropertyTree::Find(std::string_view name) const {
  return const_cast<PropertyTree*>(this)->Find(name);
}

// Needed whenever entries are removed or reordered, since the index stores positions. Appending
// needs no call; Find picks new entries up.
void PropertyTree::Reindex() {
  index_.clear();
  indexed_ = 0;
}

// For the names a, b, c this returns the tree at a, b and sets `last` to c, whether or not c
// exists. Null means a malformed path or a step that is missing or is a property. `last` is a view
// into the path's text.
const PropertyTree* PropertyTree::Owner(std::string_view path, std::string_view* last) const {
  const PropertyTree* tree = this;
  std::string_view name;
  while (true) {
    if (!NextName(path, name)) return nullptr;
    if (path.empty()) break;
    const Entry* e = tree->Find(name);
    if (!e || !e->tree) return nullptr;
    tree = e->tree.get();
  }
  *last = name;
  return tree;
}

PropertyTree* PropertyTree::Owner(std::string_view path, bool create, std::string_view* last) {
  if (!create) return const_cast<PropertyTree*>(std::as_const(*this).Owner(path, last));
  // Validate the whole path first so a malformed one creates nothing.
  for (std::string_view rest = path, name; !rest.empty();)
    if (!NextName(rest, name)) return nullptr;
  if (path.empty()) return nullptr;
  PropertyTree* tree = this;
  std::string_view name;
  while (true) {
    NextName(path, name);
    if (path.empty()) break;
    Entry* e = tree->Find(name);
    if (e && !e->tree) return nullptr;  // the path runs through a property
    if (!e) {
      // The new entry is fetched again after push_back, which may have moved the vector's storage.
      tree->entries_.push_back({std::string(name), nullptr, std::make_shared<PropertyTree>()});
      e = &tree->entries_.back();
      tree->Adopt(*e);
    }
    tree = e->tree.get();
  }
  *last = name;
  return tree;
}

// Also null when the path names a subtree.
std::shared_ptr<PropertyTree::Property> PropertyTree::GetProperty(std::string_view path) const {
  std::string_view last;
  const PropertyTree* owner = Owner(path, &last);
  const Entry* e = owner ? owner->Find(last) : nullptr;
  return e ? e->property : nullptr;
}

std::shared_ptr<PropertyTree> PropertyTree::GetPropertyTree(std::string_view path) const {
  std::string_view last;
  const PropertyTree* owner = Owner(path, &last);
  const Entry* e = owner ? owner->Find(last) : nullptr;
  return e ? e->tree : nullptr;
}

std::string PropertyTree::GetValue(std::string_view path, std::string_view fallback) const {
  auto property = GetProperty(path);
  return property ? property->Value() : std::string(fallback);
}

void PropertyTree::Adopt(Entry& entry) {
  if (entry.tree) entry.tree->parent_ = this;
}

void PropertyTree::Release(Entry& entry) {
  if (entry.tree && entry.tree->parent_ == this) entry.tree->parent_ = nullptr;
}

// Never overwrites. If Owner had to create trees on the way, the last one is empty and the name
// cannot be taken, so a refusal leaves no new trees behind.
bool PropertyTree::AddProperty(std::string_view path, std::string value) {
  std::string_view last;
  PropertyTree* owner = Owner(path, true, &last);
  if (!owner || owner->Find(last)) return false;
  owner->entries_.push_back({std::string(last), std::make_shared<Property>(std::move(value)), nullptr});
  owner->NotifyChanged();
  return true;
}

bool PropertyTree::AddOrUpdateProperty(std::string_view path, std::string value) {
  std::string_view last;
  PropertyTree* owner = Owner(path, true, &last);
  if (!owner) return false;
  Entry* e = owner->Find(last);
  if (e && !e->property) return false;
  if (!e) {
    owner->entries_.push_back({std::string(last), std::make_shared<Property>(std::move(value)), nullptr});
  } else {
    // Setting the same value counts as success but notifies nobody.
    if (e->property->Value() == value) return true;
    e->property->SetValue(std::move(value));
  }
  owner->NotifyChanged();
  return true;
}

bool PropertyTree::AddPropertyTree(std::string_view path, std::shared_ptr<PropertyTree> tree) {
  if (!tree) return false;
  std::string_view last;
  PropertyTree* owner = Owner(path, true, &last);
  if (!owner || owner->Find(last)) return false;
  // A tree that already hangs somewhere, or an ancestor of the place it would go, is copied.
  bool copy = tree->parent_ != nullptr;
  // Attaching an ancestor of `owner`, or `owner` itself, would make a cycle of parents and of
  // shared ownership. Cloning comes before push_back, so the copy does not contain itself.
  for (const PropertyTree* t = owner; t && !copy; t = t->parent_)
    copy = t == tree.get();
  if (copy) tree = tree->Clone();
  owner->entries_.push_back({std::string(last), nullptr, std::move(tree)});
  owner->Adopt(owner->entries_.back());
  owner->NotifyChanged();
  return true;
}

bool PropertyTree::RemoveProperty(std::string_view path) {
  std::string_view last;
  PropertyTree* owner = Owner(path, false, &last);
  Entry* e = owner ? owner->Find(last) : nullptr;
  if (!e || !e->property) return false;
  // The pointer's distance from the start of the storage gives the position to erase. Others
  // holding the property keep it alive.
  owner->entries_.erase(owner->entries_.begin() + (e - owner->entries_.data()));
  owner->Reindex();
  owner->NotifyChanged();
  return true;
}

bool PropertyTree::RemovePropertyTree(std::string_view path) {
  std::string_view last;
  PropertyTree* owner = Owner(path, false, &last);
  Entry* e = owner ? owner->Find(last) : nullptr;
  if (!e || !e->tree) return false;
  // Must come before the erase: if someone else holds the subtree, it would otherwise keep
  // pointing to its former parent.
  owner->Release(*e);
  owner->entries_.erase(owner->entries_.begin() + (e - owner->entries_.data()));
  owner->Reindex();
  owner->NotifyChanged();
  return true;
}

// Merging notifies this tree and its ancestors once, however many entries changed.
void PropertyTree::Update(const PropertyTree& other) {
  if (&other == this) return;
  if (MergeFrom(other)) NotifyChanged();
}

// Adds and overwrites entries but keeps those that `other` lacks. The result tells the caller
// whether anything changed; notifying this tree is left to the caller.
bool PropertyTree::MergeFrom(const PropertyTree& other) {
  bool changed = false;
  for (const Entry& theirs : other.entries_) {
    Entry* mine = Find(theirs.name);
    if (mine && static_cast<bool>(mine->property) != static_cast<bool>(theirs.property)) {
      // The kind changed (a value became a subtree or back): the incoming entry wins.
      Release(*mine);
      entries_.erase(entries_.begin() + (mine - entries_.data()));
      Reindex();
      mine = nullptr;
    }
    if (!mine) {
      if (theirs.property) {
        entries_.push_back({theirs.name, std::make_shared<Property>(theirs.property->Value()), nullptr});
      } else {
        entries_.push_back({theirs.name, nullptr, theirs.tree->Clone()});
        Adopt(entries_.back());
      }
      changed = true;
    } else if (mine->property) {
      if (mine->property->Value() != theirs.property->Value()) {
        mine->property->SetValue(theirs.property->Value());
        changed = true;
      }
    } else {
      // Sequential subtrees are replaced as a whole, others merged by name. Merging [4] into [1,
      // 2, 3] thus gives [4], not [4, 2, 3].
      const bool childChanged = theirs.tree->HasSequentialLayout() ? mine->tree->AssignFrom(*theirs.tree)
                                                                   : mine->tree->MergeFrom(*theirs.tree);
      if (childChanged) {
        // Only the child's own event is raised; its ancestors get theirs as the recursion returns,
        // so none is told twice.
        mine->tree->ObjectChanged.Invoke();
        changed = true;
      }
    }
  }
  return changed;
}

// Copies values into new properties and clones subtrees, so nothing is shared with `other`. Names
// are not checked for clashes; Clone calls this on an empty tree.
void PropertyTree::CopyEntriesFrom(const PropertyTree& other) {
  for (const Entry& e : other.entries_) {
    if (e.property) {
      entries_.push_back({e.name, std::make_shared<Property>(e.property->Value()), nullptr});
    } else {
      entries_.push_back({e.name, nullptr, e.tree->Clone()});
      Adopt(entries_.back());
    }
  }
}

// Makes this tree equal to `other`, including order and removals. False means that nothing had to
// change.
bool PropertyTree::AssignFrom(const PropertyTree& other) {
  if (&other == this || Equals(other)) return false;
  Deferred deferred;
  SyncFrom(other, deferred);
  // Listeners run once every tree involved is whole again.
  for (auto& [property, value] : deferred.values)
    property->SetValue(std::move(value));
  for (PropertyTree* child : deferred.changedChildren)
    child->ObjectChanged.Invoke();
  return true;
}

void PropertyTree::SyncFrom(const PropertyTree& other, Deferred& deferred) {
  // Entries that survive keep their holders and subtrees, so whoever follows them keeps working.
  std::vector<Entry> next;
  next.reserve(other.entries_.size());
  for (const Entry& theirs : other.entries_) {
    // Entries of the same kind are moved over, keeping their objects; new or changed kinds get
    // fresh copies. Value changes are only recorded here, because SetValue could run listeners
    // while `entries_` is half emptied.
    Entry* mine = Find(theirs.name);
    if (mine && mine->property && theirs.property) {
      if (mine->property->Value() != theirs.property->Value())
        deferred.values.emplace_back(mine->property, theirs.property->Value());
      next.push_back(std::move(*mine));
    } else if (mine && mine->tree && theirs.tree) {
      if (!mine->tree->Equals(*theirs.tree)) {
        mine->tree->SyncFrom(*theirs.tree, deferred);
        // Recorded after the recursion, so inner subtrees are notified before the ones around
        // them.
        deferred.changedChildren.push_back(mine->tree.get());
      }
      next.push_back(std::move(*mine));
    } else if (theirs.property) {
      next.push_back({theirs.name, std::make_shared<Property>(theirs.property->Value()), nullptr});
    } else {
      next.push_back({theirs.name, nullptr, theirs.tree->Clone()});
    }
    if (mine) mine->name.clear();  // taken (or replaced): no longer found by name
  }
  // Entries moved to `next` have a null tree by now, so this only detaches subtrees that are
  // dropped or replaced.
  for (auto& e : entries_)
    Release(e);  // what was not carried over leaves the tree
  entries_ = std::move(next);
  Reindex();
  for (auto& e : entries_)
    Adopt(e);
  sequential_ = other.sequential_;
}

void PropertyTree::Clear() {
  if (entries_.empty()) return;
  for (auto& e : entries_)
    Release(e);
  entries_.clear();
  Reindex();
  NotifyChanged();
}

std::shared_ptr<PropertyTree> PropertyTree::Clone() const {
  auto copy = std::make_shared<PropertyTree>(sequential_);
  copy->CopyEntriesFrom(*this);
  return copy;
}

// Order counts: the same names and values in another order are not equal.
bool PropertyTree::Equals(const PropertyTree& other) const {
  if (sequential_ != other.sequential_ || entries_.size() != other.entries_.size()) return false;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& a = entries_[i];
    const Entry& b = other.entries_[i];
    if (a.name != b.name || static_cast<bool>(a.property) != static_cast<bool>(b.property)) return false;
    if (a.property ? a.property->Value() != b.property->Value() : !a.tree->Equals(*b.tree)) return false;
  }
  return true;
}

void PropertyTree::NotifyChanged() {
  // Read the parent first: a handler may detach this tree.
  PropertyTree* parent = parent_;
  ObjectChanged.Invoke();
  // Climbs to the root, so a listener on any ancestor hears of a change deep below it.
  if (parent) parent->NotifyChanged();
}

// A JSON value that is neither object nor array gives an empty tree, not an error.
engine::Result<std::shared_ptr<PropertyTree>> PropertyTree::FromJson(const nlohmann::json& json) {
  auto tree = std::make_shared<PropertyTree>(json.is_array());
  if (json.is_object() || json.is_array()) {
    if (auto filled = Fill(*tree, json, 1); !filled) return engine::Fail(filled.Reason());
  }
  return tree;
}

}  // namespace framework::core
