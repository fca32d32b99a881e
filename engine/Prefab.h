#pragma once
// Prefabs: object trees described as JSON data (content/), instantiated by the engine. Play code
// never builds vehicles or coins by hand; it instantiates templates that designers edit.
//
//   {
//     "name": "Car", "active": true, "tag": "",
//     "position": [0, 0, 0], "rotation": [0, 90, 0], "scale": [1, 1, 1],   // local; rotation in degrees
//     "prefab": "Vehicles/Car",          // optional: start from another template, then apply this one
//     "components": [ { "type": "MeshRenderer", "shape": "Box", "size": [2, 1, 4], "materials": ["Paint
//     COLOR"] },
//                     { "type": "Vehicle", "body": "Body", "wheelObjects": ["Wheel FL", "Wheel FR"] } ],
//     "children": [ { "name": "Body", ... } ]
//   }
//
// A template is resolved (its "prefab" references applied, its numbers checked) the first time it is
// instantiated in a run and kept so until the templates change.
//
// Instantiation builds the whole tree inactive, adds every component (engine types are built in;
// other types come from factories the composition root registers), lets factories resolve references
// to other objects of the tree by path, and only then activates it, so Awake sees a complete object.
// Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/GameObject.h"
#include "engine/Rendering.h"
#include "engine/Result.h"

namespace engine {

class PrefabContext;

// Named shared materials ("materials" entries of mesh renderers refer to them by name).
class MaterialLibrary {
 public:
  // {"Paint COLOR": {"color": [r, g, b, a], "floats": {"_Intensity": 0}}, ...}
  static void Load(const nlohmann::json& materials);
  // The shared material of that name; an unknown name gets a new white material of that name.
  static std::shared_ptr<SceneMaterial> Get(const std::string& name);
  // Whether a material of that name exists (was loaded, or asked for by Get).
  static bool Has(const std::string& name);
  static void Clear();
};

class Prefabs {
 public:
  using Factory =
      std::function<void(GameObject& object, const nlohmann::json& fields, PrefabContext& context)>;

  // Adds a component type for "type": name. Registering a name again replaces the factory.
  static void RegisterComponent(const std::string& type, Factory factory);
  // Registers a template under a name ("Vehicles/Car") for "prefab" references and Instantiate.
  static void RegisterTemplate(const std::string& name, nlohmann::json description);
  static const nlohmann::json* FindTemplate(const std::string& name);
  // Every registered template's name, in order.
  static std::vector<std::string> TemplateNames();
  // Loads every template of a resource file {"Name": {...}, ...}; false (with an error line) on bad JSON.
  static bool LoadTemplates(const std::string& resourceName);

  // Builds the tree under `parent` (or at the scene root). Null, with an error line, when the
  // description is malformed or names an unknown component type or template.
  static GameObject* Instantiate(const nlohmann::json& description, GameObject* parent = nullptr);
  static GameObject* InstantiateTemplate(const std::string& templateName, GameObject* parent = nullptr);
  // Builds the tree as Instantiate would, without ever activating it (so no component's Awake runs),
  // and destroys it again: fails, with every problem, when Instantiate would refuse it.
  // `inspect`, when given, then looks at the built tree (still inactive); its failure fails the check
  // too. The composition root checks each scene this way before the
  // first one is played.
  using Inspector = std::function<Result<>(GameObject& root)>;
  static Result<> Check(const nlohmann::json& description, const Inspector& inspect = {});

  static void Clear();

 private:
  // `tree` = the description with its templates applied; the problem when that fails or a number is
  // out of range.
  static std::optional<std::string> Resolve(const nlohmann::json& description, nlohmann::json& tree);
  static GameObject* BuildInactive(const nlohmann::json& tree, std::vector<std::string>& errors);
  // BuildInactive with each problem logged.
  static GameObject* Build(const nlohmann::json& tree);
  // Under `parent`, then active as the tree says.
  static GameObject* Place(const nlohmann::json& tree, GameObject* root, GameObject* parent);
};

// What a component factory sees while the tree is being built.
class PrefabContext {
 public:
  // Object of the tree by path from the root ("Body/Wheel FL"); the root itself for "" or ".".
  // Null, with an error recorded, when no such object exists.
  GameObject* Find(const std::string& path);
  template <class T>
  T* FindComponent(const std::string& path) {
    GameObject* go = Find(path);
    return go ? go->GetComponent<T>() : nullptr;
  }
  // Runs after every component of the tree exists, before activation (for references to components).
  void Later(std::function<void()> work) { later_.push_back(std::move(work)); }
  void Fail(std::string message) { errors_.push_back(std::move(message)); }
  GameObject& Root() { return *root_; }

 private:
  friend class Prefabs;
  GameObject* root_ = nullptr;
  std::vector<std::function<void()>> later_;
  std::vector<std::string> errors_;
};

// JSON helpers for factories.
glm::vec2 ReadVec2(const nlohmann::json& j, const char* key, glm::vec2 fallback);
glm::vec3 ReadVec3(const nlohmann::json& j, const char* key, glm::vec3 fallback);
glm::vec4 ReadColor(const nlohmann::json& j, const char* key, glm::vec4 fallback);
// `field` names the value in the error of a number no colour can take.
glm::vec4 ParseColor(const nlohmann::json& value, glm::vec4 fallback, std::string_view field = "colour");

}  // namespace engine
