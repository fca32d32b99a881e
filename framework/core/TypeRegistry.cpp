#include "framework/core/TypeRegistry.h"

#include <algorithm>

namespace framework::core {

bool TypeRegistry::Entry::IsNamed(std::string_view n) const {
  return name == n || std::find(formerNames.begin(), formerNames.end(), n) != formerNames.end();
}

void* (*TypeRegistry::Entry::CastTo(std::type_index type) const)(void*) {
  for (const auto& [t, cast] : casts)
    if (t == type) return cast;
  return nullptr;
}

const TypeRegistry::Entry* TypeRegistry::Find(std::string_view name) const {
  if (name.empty()) return nullptr;
  // Current names win over former ones, so a renamed type can hand its old name to a new one.
  for (const auto& e : entries_)
    if (e.name == name) return &e;
  for (const auto& e : entries_)
    if (e.IsNamed(name)) return &e;
  return nullptr;
}

}  // namespace framework::core
