#pragma once
// Helpers for the component factories of the game's templates (see Register.cpp): references to
// other objects of the same template by path, and the toolkit's designer values (curves, pop styles)
// either by name from UiStyles or written out in place.
//
//   "counter": "Badge"                      → the Counter on the object at path "Badge"
//   "popCurve": "pop"  or  [{"time": 0, "value": 0}, …]
//   "style": "badge"                        → a Pop's curve, amplitude, duration and interval
//
// A reference to a missing object or to an object without the wanted component fails the whole
// template with a clear error, rather than building a screen that breaks later. Main thread only.
#include <nlohmann/json.hpp>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/GameObject.h"
#include "engine/Numbers.h"
#include "engine/Prefab.h"
#include "game/state/Curve.h"
#include "game/ui/toolkit/Pop.h"
#include "game/ui/toolkit/UiStyles.h"

namespace game::ui::prefab {

// The component T on the object at fields[key] (a path in the template), set once every component
// of the template exists. Nothing happens when the key is absent.
template <class T>
void Link(engine::PrefabContext& context, const nlohmann::json& fields, const char* key,
          engine::Weak<T>& out) {
  auto it = fields.find(key);
  if (it == fields.end() || it->is_null()) return;
  if (!it->is_string()) {
    context.Fail(std::string("\"") + key + "\" must be a path");
    return;
  }
  const std::string path = it->get<std::string>();
  context.Later([&context, &out, path, key] {
    engine::GameObject* object = context.Find(path);
    if (!object) return;
    T* component = object->GetComponent<T>();
    if (!component) {
      context.Fail(std::string("\"") + key + "\": no " + typeid(T).name() + " on '" + path + "'");
      return;
    }
    out = component;
  });
}

inline void LinkObject(engine::PrefabContext& context, const nlohmann::json& fields, const char* key,
                       engine::Weak<engine::GameObject>& out) {
  auto it = fields.find(key);
  if (it == fields.end() || it->is_null()) return;
  if (!it->is_string()) {
    context.Fail(std::string("\"") + key + "\" must be a path");
    return;
  }
  if (engine::GameObject* object = context.Find(it->get<std::string>())) out = object;
}

// A list of paths, each resolved like Link.
template <class T>
void LinkList(engine::PrefabContext& context, const nlohmann::json& fields, const char* key,
              std::vector<engine::Weak<T>>& out) {
  auto it = fields.find(key);
  if (it == fields.end()) return;
  if (!it->is_array()) {
    context.Fail(std::string("\"") + key + "\" must be a list of paths");
    return;
  }
  out.resize(it->size());
  for (std::size_t i = 0; i < it->size(); ++i) {
    const auto& path = (*it)[i];
    if (!path.is_string()) {
      context.Fail(std::string("\"") + key + "\" must be a list of paths");
      return;
    }
    context.Later([&context, &out, i, p = path.get<std::string>(), key] {
      engine::GameObject* object = context.Find(p);
      if (!object) return;
      T* component = object->GetComponent<T>();
      if (!component) {
        context.Fail(std::string("\"") + key + "\": no " + typeid(T).name() + " on '" + p + "'");
        return;
      }
      out[i] = component;
    });
  }
}

// A curve by UiStyles name or as keys; false (leaving `out`) when the key is absent.
inline bool ReadCurve(const nlohmann::json& fields, const char* key, state::Curve& out) {
  auto it = fields.find(key);
  if (it == fields.end()) return false;
  if (it->is_string()) {
    out = UiStyles::GetCurve(it->get<std::string>());
  } else {
    out = it->get<state::Curve>();
  }
  return true;
}

// A pop's designer values: a named style first, then any field written out in place.
inline void ReadPop(const nlohmann::json& fields, Pop& pop) {
  if (auto style = fields.find("style"); style != fields.end() && style->is_string())
    pop.ApplyStyle(UiStyles::GetPop(style->get<std::string>()));
  ReadCurve(fields, "popCurve", pop.popCurve);
  pop.popAmplitude = engine::ReadNumber(fields, "popAmplitude", pop.popAmplitude);
  pop.popDuration = engine::ReadNumber(fields, "popDuration", pop.popDuration, 0.0f);
  pop.popInterval = engine::ReadNumber(fields, "popInterval", pop.popInterval, 0.0f);
}

}  // namespace game::ui::prefab
