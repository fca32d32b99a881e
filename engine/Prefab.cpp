/*
 * Turns JSON descriptions into trees of game objects with components, and keeps the named
 * materials that mesh renderers share. A description is first merged with the templates it refers
 * to and checked for out-of-range numbers, then built as an inactive tree by one factory per
 * component type, and finally parented and activated. Problems met on the way are collected as
 * text, and the caller gets null or a failed result. The factories, the templates, the
 * resolved-template cache and the materials live in function-local statics, so component types and
 * templates must be registered before a description that names them is instantiated. Changing a
 * template empties the cache.
 */
#include "engine/Prefab.h"

#include <cstdio>

#include "engine/Application.h"
#include "engine/BoundedInput.h"
#include "engine/Debug.h"
#include "engine/Numbers.h"
#include "engine/Physics.h"
#include "engine/Result.h"
#include "engine/RunLocal.h"
#include "engine/Runtime.h"
#include "engine/Ui.h"

namespace engine {

using nlohmann::json;

// [SECTION] JSON helpers

glm::vec2 ReadVec2(const json& j, const char* key, glm::vec2 fallback) {
  // A missing key, a value that is not an array and an array that is too short all give the
  // fallback as a whole; elements past the second are ignored. Callers pass the field's current
  // value as the fallback, which keeps component defaults in the component classes.
  auto it = j.find(key);
  if (it == j.end() || !it->is_array() || it->size() < 2) return fallback;
  return {RequireNumber<float>((*it)[0], key), RequireNumber<float>((*it)[1], key)};
}

glm::vec3 ReadVec3(const json& j, const char* key, glm::vec3 fallback) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_array() || it->size() < 3) return fallback;
  return {RequireNumber<float>((*it)[0], key), RequireNumber<float>((*it)[1], key),
          RequireNumber<float>((*it)[2], key)};
}

glm::vec4 ParseColor(const json& value, glm::vec4 fallback, std::string_view field) {
  // Array channels are taken as they stand, without dividing by 255, so [1, 0.5, 0] is an opaque
  // orange. A fourth element is the alpha.
  if (value.is_array() && value.size() >= 3) {
    return {RequireNumber<float>(value[0], field), RequireNumber<float>(value[1], field),
            RequireNumber<float>(value[2], field),
            value.size() > 3 ? RequireNumber<float>(value[3], field) : 1.0f};
  }
  if (value.is_string()) {
    const std::string s = value.get<std::string>();
    unsigned r = 0, g = 0, b = 0, a = 255;
    // The length is tested as well as the sscanf count because %02x also accepts a single digit,
    // so a short string could otherwise match. "#FF8000" gives 255, 128, 0 and becomes (1.0,
    // 0.502, 0.0, 1.0). With nine characters the last pair is the alpha: "#FF800080" has alpha 128
    // / 255, about 0.502.
    if (s.size() == 7 && std::sscanf(s.c_str(), "#%02x%02x%02x", &r, &g, &b) == 3)
      return {r / 255.0f, g / 255.0f, b / 255.0f, 1.0f};
    if (s.size() == 9 && std::sscanf(s.c_str(), "#%02x%02x%02x%02x", &r, &g, &b, &a) == 4)
      return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
  }
  // Other lengths, other types and malformed hex end here without an error, so a mistyped colour
  // shows up as the default.
  return fallback;
}

glm::vec4 ReadColor(const json& j, const char* key, glm::vec4 fallback) {
  auto it = j.find(key);
  return it == j.end() ? fallback : ParseColor(*it, fallback, key);
}

// [SECTION] Materials

namespace {
std::map<std::string, std::shared_ptr<SceneMaterial>>& Materials() {
  static std::map<std::string, std::shared_ptr<SceneMaterial>> m;
  return m;
}
}  // namespace

void MaterialLibrary::Load(const json& materials) {
  if (!materials.is_object()) return;
  for (auto& [name, desc] : materials.items()) {
    // Get returns the existing material when the name is known, and the fields are changed in
    // place. Renderers that already hold the pointer therefore see the new values, and fields
    // absent from the description keep their earlier ones.
    auto m = Get(name);
    m->color = ReadColor(desc, "color", m->color);
    m->emission = ReadColor(desc, "emission", m->emission);
    if (auto f = desc.find("floats"); f != desc.end() && f->is_object())
      for (auto& [k, v] : f->items())
        if (auto n = JsonNumber<float>(v)) m->SetFloat(k, *n);
  }
}

std::shared_ptr<SceneMaterial> MaterialLibrary::Get(const std::string& name) {
  // The map's operator[] inserts an empty slot for an unknown name, which is filled at once.
  // Asking for a material before its description is loaded thus yields a default one that a later
  // Load completes, and the result is not null.
  auto& slot = Materials()[name];
  if (!slot) {
    slot = std::make_shared<SceneMaterial>();
    slot->name = name;
  }
  return slot;
}

bool MaterialLibrary::Has(const std::string& name) {
  // Unlike Get, this does not create an entry.
  return Materials().contains(name);
}

void MaterialLibrary::Clear() {
  // Drops the library's references only. A renderer that still holds a material keeps it alive,
  // but a later Get of the same name makes a separate object, and Load no longer reaches the old
  // one.
  Materials().clear();
}

// [SECTION] Registry

namespace {

struct Registry {
  std::map<std::string, Prefabs::Factory> factories;
  std::map<std::string, json> templates;
};

Registry& TheRegistry();

// Particle systems keep room for their particles up front; far more than any effect needs.
constexpr int kMaxParticles = 100000;

template <class E>
E ReadEnum(const json& j, const char* key, std::initializer_list<std::pair<const char*, E>> names,
           E fallback) {
  // Names are compared exactly, including case. An unknown name gives the fallback silently, just
  // as a missing key does.
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return fallback;
  for (auto& [n, e] : names)
    if (*it == n) return e;
  return fallback;
}

// Takes the registry as a parameter because it runs inside the initializer of the static in
// TheRegistry; calling TheRegistry from here would re-enter that initialization. Factories read
// optional fields with the component's own value as the default. A field of the wrong type read
// through json::value throws, and BuildInactive turns that into an error.
void RegisterEngineComponents(Registry& r) {
  r.factories["RectTransform"] = [](GameObject& go, const json& j, PrefabContext&) {
    auto* rt = go.AddComponent<RectTransform>();
    // Stretch has to come before the reads below, since they use the current values as fallbacks.
    // Explicit anchors or offsets then override what stretching set, while omitted ones keep it.
    if (j.value("stretch", false)) rt->Stretch();
    rt->anchorMin = ReadVec2(j, "anchorMin", rt->anchorMin);
    rt->anchorMax = ReadVec2(j, "anchorMax", rt->anchorMax);
    rt->pivot = ReadVec2(j, "pivot", rt->pivot);
    rt->anchoredPosition = ReadVec2(j, "anchoredPosition", rt->anchoredPosition);
    rt->sizeDelta = ReadVec2(j, "sizeDelta", rt->sizeDelta);
  };
  r.factories["Canvas"] = [](GameObject& go, const json& j, PrefabContext&) {
    auto* c = go.AddComponent<Canvas>();
    c->referenceResolution = ReadVec2(j, "referenceResolution", c->referenceResolution);
    c->screenMatchMode = ReadEnum(j, "screenMatchMode",
                                  {{"MatchWidthOrHeight", ScreenMatchMode::MatchWidthOrHeight},
                                   {"Expand", ScreenMatchMode::Expand},
                                   {"Shrink", ScreenMatchMode::Shrink}},
                                  c->screenMatchMode);
    c->matchWidthOrHeight = ReadNumber(j, "matchWidthOrHeight", c->matchWidthOrHeight);
    c->sortingOrder = ReadNumber(j, "sortingOrder", c->sortingOrder);
  };
  r.factories["CanvasGroup"] = [](GameObject& go, const json& j, PrefabContext&) {
    auto* g = go.AddComponent<CanvasGroup>();
    g->alpha = ReadNumber(j, "alpha", g->alpha);
    g->interactable = j.value("interactable", g->interactable);
    g->blocksRaycasts = j.value("blocksRaycasts", g->blocksRaycasts);
    g->ignoreParentGroups = j.value("ignoreParentGroups", g->ignoreParentGroups);
  };
  r.factories["Image"] = [](GameObject& go, const json& j, PrefabContext&) {
    auto* i = go.AddComponent<Image>();
    i->color = ReadColor(j, "color", i->color);
    i->raycastTarget = j.value("raycastTarget", i->raycastTarget);
    i->material.name = j.value("material", std::string());
    i->sprite = j.value("sprite", std::string());
    i->type = ReadEnum(
        j, "imageType",
        {{"Simple", ImageType::Simple}, {"Sliced", ImageType::Sliced}, {"Filled", ImageType::Filled}},
        i->type);
    i->fillMethod = ReadEnum(j, "fillMethod",
                             {{"Horizontal", FillMethod::Horizontal},
                              {"Vertical", FillMethod::Vertical},
                              {"Radial360", FillMethod::Radial360}},
                             i->fillMethod);
    i->fillAmount = ReadNumber(j, "fillAmount", i->fillAmount);
    i->preserveAspect = j.value("preserveAspect", i->preserveAspect);
  };
  r.factories["RawImage"] = [](GameObject& go, const json& j, PrefabContext&) {
    auto* i = go.AddComponent<RawImage>();
    i->color = ReadColor(j, "color", i->color);
    i->raycastTarget = j.value("raycastTarget", i->raycastTarget);
  };
  r.factories["Text"] = [](GameObject& go, const json& j, PrefabContext&) {
    auto* t = go.AddComponent<Text>();
    t->SetText(j.value("text", std::string()));
    t->color = ReadColor(j, "color", t->color);
    t->font = j.value("font", std::string());
    t->fontSize = ReadNumber(j, "fontSize", t->fontSize);
    t->wrap = j.value("wrap", t->wrap);
    t->raycastTarget = j.value("raycastTarget", t->raycastTarget);
    t->alignment = ReadEnum(j, "alignment",
                            {{"UpperLeft", TextAnchor::UpperLeft},
                             {"UpperCenter", TextAnchor::UpperCenter},
                             {"UpperRight", TextAnchor::UpperRight},
                             {"MiddleLeft", TextAnchor::MiddleLeft},
                             {"MiddleCenter", TextAnchor::MiddleCenter},
                             {"MiddleRight", TextAnchor::MiddleRight},
                             {"LowerLeft", TextAnchor::LowerLeft},
                             {"LowerCenter", TextAnchor::LowerCenter},
                             {"LowerRight", TextAnchor::LowerRight}},
                            t->alignment);
  };
  r.factories["Outline"] = [](GameObject& go, const json& j, PrefabContext&) {
    auto* o = go.AddComponent<Outline>();
    o->effectColor = ReadColor(j, "effectColor", o->effectColor);
    o->effectDistance = ReadNumber(j, "effectDistance", o->effectDistance, 0.0f, 64.0f);
  };
  r.factories["Mask"] = [](GameObject& go, const json& j, PrefabContext&) {
    go.AddComponent<Mask>()->showMaskGraphic = j.value("showMaskGraphic", true);
  };
  r.factories["Button"] = [](GameObject& go, const json& j, PrefabContext&) {
    go.AddComponent<Button>()->interactable = j.value("interactable", true);
  };
  r.factories["ScrollRect"] = [](GameObject& go, const json& j, PrefabContext& ctx) {
    auto* s = go.AddComponent<ScrollRect>();
    s->vertical = j.value("vertical", true);
    s->scrollSensitivity = ReadNumber(j, "scrollSensitivity", s->scrollSensitivity);
    // The content object is usually a descendant, whose RectTransform does not exist yet because
    // components are added parent first. The lookup is therefore deferred until the whole tree has
    // its components. Capturing ctx by reference works because BuildInactive runs the deferred
    // work while its context is still alive; path is captured by copy because it goes out of scope
    // here.
    if (auto path = j.value("content", std::string()); !path.empty())
      ctx.Later([s, &ctx, path] { s->content = ctx.FindComponent<RectTransform>(path); });
  };
  r.factories["MeshRenderer"] = [](GameObject& go, const json& j, PrefabContext&) {
    auto* m = go.AddComponent<MeshRenderer>();
    m->shape = ReadEnum(j, "shape",
                        {{"Box", MeshShape::Box},
                         {"Cylinder", MeshShape::Cylinder},
                         {"Sphere", MeshShape::Sphere},
                         {"Wheel", MeshShape::Wheel},
                         {"Quad", MeshShape::Quad}},
                        m->shape);
    m->size = ReadVec3(j, "size", m->size);
    m->offset = ReadVec3(j, "offset", m->offset);
    // Entries that are not strings are skipped, which shifts later materials down one index. A
    // name that has not been loaded gets a default material from the library.
    if (auto it = j.find("materials"); it != j.end() && it->is_array())
      for (auto& name : *it)
        if (name.is_string()) m->materials.push_back(MaterialLibrary::Get(name.get<std::string>()));
  };
  r.factories["Rigidbody"] = [](GameObject& go, const json& j, PrefabContext&) {
    auto* b = go.AddComponent<Rigidbody>();
    b->mass = ReadNumber(j, "mass", b->mass);
    b->drag = ReadNumber(j, "drag", b->drag);
    b->angularDrag = ReadNumber(j, "angularDrag", b->angularDrag);
    b->useGravity = j.value("useGravity", b->useGravity);
    b->isKinematic = j.value("isKinematic", b->isKinematic);
  };
  // Captured by copy in the two factories below, because they outlive this function's locals.
  const auto readCollider = [](Collider& c, const json& j) {
    c.center = ReadVec3(j, "center", c.center);
    c.bounciness = ReadNumber(j, "bounciness", c.bounciness);
    c.friction = ReadNumber(j, "friction", c.friction);
  };
  r.factories["BoxCollider"] = [readCollider](GameObject& go, const json& j, PrefabContext&) {
    auto* c = go.AddComponent<BoxCollider>();
    readCollider(*c, j);
    c->size = ReadVec3(j, "size", c->size);
  };
  r.factories["SphereCollider"] = [readCollider](GameObject& go, const json& j, PrefabContext&) {
    auto* c = go.AddComponent<SphereCollider>();
    readCollider(*c, j);
    c->radius = ReadNumber(j, "radius", c->radius);
  };
  r.factories["Camera"] = [](GameObject& go, const json& j, PrefabContext&) {
    auto* c = go.AddComponent<Camera>();
    c->fieldOfView = ReadNumber(j, "fieldOfView", c->fieldOfView);
    c->fitAspect = ReadNumber(j, "fitAspect", c->fitAspect, 0.0f, 10.0f);
    c->nearClip = ReadNumber(j, "nearClip", c->nearClip);
    c->farClip = ReadNumber(j, "farClip", c->farClip);
    c->backgroundColor = ReadColor(j, "backgroundColor", c->backgroundColor);
  };
  r.factories["Light"] = [](GameObject& go, const json& j, PrefabContext&) {
    auto* l = go.AddComponent<Light>();
    l->direction = ReadVec3(j, "direction", l->direction);
    l->color = ReadColor(j, "color", l->color);
    l->intensity = ReadNumber(j, "intensity", l->intensity);
  };
  r.factories["ParticleSystem"] = [](GameObject& go, const json& j, PrefabContext&) {
    auto* p = go.AddComponent<ParticleSystem>();
    p->loop = j.value("loop", p->loop);
    p->playOnAwake = j.value("playOnAwake", p->playOnAwake);
    p->emissionEnabled = j.value("emissionEnabled", p->emissionEnabled);
    p->duration = ReadNumber(j, "duration", p->duration);
    p->rateOverTime = ReadNumber(j, "rateOverTime", p->rateOverTime);
    p->rateOverDistance = ReadNumber(j, "rateOverDistance", p->rateOverDistance);
    p->burstCount = ReadNumber(j, "burstCount", p->burstCount, 0, kMaxParticles);
    p->startLifetime = ReadNumber(j, "startLifetime", p->startLifetime);
    p->startSpeed = ReadNumber(j, "startSpeed", p->startSpeed);
    p->startSize = ReadNumber(j, "startSize", p->startSize);
    p->gravity = ReadNumber(j, "gravity", p->gravity);
    p->spreadDegrees = ReadNumber(j, "spreadDegrees", p->spreadDegrees);
    p->startColor = ReadColor(j, "startColor", p->startColor);
    p->maxParticles = ReadNumber(j, "maxParticles", p->maxParticles, 0, kMaxParticles);
    p->overInterface = j.value("overInterface", p->overInterface);
    // An entry that cannot be read as a colour becomes opaque white instead of being dropped, so
    // the palette keeps its length.
    if (auto it = j.find("palette"); it != j.end() && it->is_array())
      for (auto& c : *it)
        p->palette.push_back(ParseColor(c, glm::vec4(1.0f)));
  };
  r.factories["WheelCollider"] = [](GameObject& go, const json& j, PrefabContext&) {
    auto* w = go.AddComponent<WheelCollider>();
    w->radius = ReadNumber(j, "radius", w->radius);
    w->center = ReadVec3(j, "center", w->center);
    w->suspensionDistance = ReadNumber(j, "suspensionDistance", w->suspensionDistance);
  };
}

// Templates resolved ("prefab" references applied) and checked for out-of-range numbers, once per
// template rather than on every instantiation: a world builds hundreds of objects from a few dozen
// templates. A template that cannot be built keeps its reason, so every attempt is refused alike.
// Any change to the templates drops it all (templates include each other), and so does a new run.
struct ResolvedTemplate {
  // May be partly filled when resolving failed; InstantiateTemplate then uses it just to find a
  // name for the message.
  json tree;
  std::string error;  // empty when the tree can be built
};

std::map<std::string, ResolvedTemplate, std::less<>>& ResolvedTemplates() {
  static RunLocal<std::map<std::string, ResolvedTemplate, std::less<>>> cache;
  return cache.Get();
}

Registry& TheRegistry() {
  // The built-in factories are registered on first use, so code that registers components during
  // static initialization finds a ready registry.
  static Registry r = [] {
    Registry fresh;
    RegisterEngineComponents(fresh);
    return fresh;
  }();
  return r;
}

// A template reference is replaced by the template with this description applied on top: scalar
// fields override, components and children are appended.
Result<> ResolveTemplates(const json& in, json& out, int depth) {
  if (!in.is_object()) return Fail("an object description must be a JSON object");
  // Both ways of descending count: into a child and into a referenced template. A child of the top
  // description is at depth 1, and a template it names is resolved at depth 2. Depths 0 to 16 pass
  // and 17 fails, which ends the recursion for templates that include themselves directly or
  // through others.
  if (depth > 16) return Fail("templates nest too deeply (a template that includes itself?)");
  if (auto it = in.find("prefab"); it != in.end()) {
    if (!it->is_string()) return Fail("\"prefab\" must name a template");
    const json* base = Prefabs::FindTemplate(it->get<std::string>());
    if (!base) return Fail("unknown template '" + it->get<std::string>() + "'");
    // The base goes into out first, so the loop below can lay this description over it. The base
    // may itself name a template, and its children come back already resolved.
    if (auto based = ResolveTemplates(*base, out, depth + 1); !based) return based;
  } else {
    out = json::object();
  }
  for (auto& [key, value] : in.items()) {
    if (key == "prefab") continue;
    if (key == "components" || key == "children") {
      if (!value.is_array()) return Fail("\"" + key + "\" must be an array");
      // When the base has no such list, this creates a null entry that the next line turns into an
      // array. Otherwise the base's entries stay in front: a base with components [A] and a
      // description with [B] give [A, B]. Entries of the same type are not merged, so listing a
      // type again runs its factory a second time.
      json& list = out[key];
      if (!list.is_array()) list = json::array();
      for (auto& item : value) {
        if (key == "children") {
          json child;
          if (auto resolved = ResolveTemplates(item, child, depth + 1); !resolved) return resolved;
          list.push_back(std::move(child));
        } else {
          // BuildInactive reads "type" as a string without checking it again and relies on this
          // test.
          if (!item.is_object() || !item.contains("type") || !item["type"].is_string())
            return Fail("every component needs a \"type\"");
          list.push_back(item);
        }
      }
    } else {
      // Replaces the whole value, even for arrays and nested objects: a "position" here discards
      // the base's position instead of merging its elements.
      out[key] = value;
    }
  }
  return {};
}

// The name of a description for messages, whatever its "name" holds.
std::string NameOf(const json& description) {
  auto it = description.find("name");
  return it != description.end() && it->is_string() ? it->get<std::string>() : std::string("Object");
}

// Pairs an object with the node it came from. Neither pointer owns anything, and the description
// points into the resolved tree, which must stay unchanged until the components are built.
struct Built {
  GameObject* object;
  const json* description;
};

// Records parents before their children, depth first: a root with children A and B, where A has a
// child C, gives root, A, C, B. BuildInactive relies on the first entry being the root and adds
// components in this order.
void CreateTree(const json& desc, GameObject* parent, std::vector<Built>& out) {
  GameObject* go = GameObject::Create(desc.value("name", std::string("Object")), parent);
  if (!parent)
    go->SetActive(false);  // the root stays inactive until the tree is complete
  else
    go->SetActive(desc.value("active", true));
  go->SetTag(desc.value("tag", std::string()));
  go->SetLocalPosition(ReadVec3(desc, "position", glm::vec3(0.0f)));
  go->SetLocalEulerAngles(ReadVec3(desc, "rotation", glm::vec3(0.0f)));
  go->SetLocalScale(ReadVec3(desc, "scale", glm::vec3(1.0f)));
  out.push_back({go, &desc});
  if (auto it = desc.find("children"); it != desc.end())
    for (auto& child : *it)
      CreateTree(child, go, out);
}

}  // namespace

void Prefabs::RegisterComponent(const std::string& type, Factory factory) {
  // Replaces an existing factory of the same name, built-in ones included. The resolved-template
  // cache can stay, because it holds JSON only and factories are looked up at each build.
  TheRegistry().factories[type] = std::move(factory);
}

void Prefabs::RegisterTemplate(const std::string& name, json description) {
  TheRegistry().templates[name] = std::move(description);
  ResolvedTemplates().clear();
}

// The pointer refers to the registry's own entry. Registering other templates leaves it valid,
// registering the same name changes what it points to, and Clear makes it dangle.
const json* Prefabs::FindTemplate(const std::string& name) {
  auto& t = TheRegistry().templates;
  auto it = t.find(name);
  return it == t.end() ? nullptr : &it->second;
}

std::vector<std::string> Prefabs::TemplateNames() {
  std::vector<std::string> names;
  // The map is ordered, so the names come out sorted.
  for (const auto& [name, description] : TheRegistry().templates)
    names.push_back(name);
  return names;
}

bool Prefabs::LoadTemplates(const std::string& resourceName) {
  auto text = Application::LoadResource(resourceName);
  if (!text) {
    Debug::LogError("Prefab file " + resourceName + " is missing");
    return false;
  }
  auto parsed = ParseBoundedJson(*text);
  if (!parsed) {
    Debug::LogError("Prefab file " + resourceName + " is not a JSON object: " + parsed.Reason());
    return false;
  }
  json& all = *parsed;
  if (!all.is_object()) {
    Debug::LogError("Prefab file " + resourceName + " is not a JSON object");
    return false;
  }
  // Adds to the templates already registered and replaces those with the same name. Descriptions
  // are not validated here, so a template may refer to one loaded later; a bad one is reported
  // when it is instantiated or checked.
  for (auto& [name, desc] : all.items())
    RegisterTemplate(name, desc);
  return true;
}

GameObject* Prefabs::InstantiateTemplate(const std::string& templateName, GameObject* parent) {
  auto& cache = ResolvedTemplates();
  auto found = cache.find(templateName);
  if (found == cache.end()) {
    const json* t = FindTemplate(templateName);
    if (!t) {
      Debug::LogError("Unknown prefab '" + templateName + "'");
      return nullptr;
    }
    ResolvedTemplate resolved;
    // A failure is stored too, so later calls report the same reason without resolving again. An
    // unknown name returned above and is not cached.
    if (auto error = Resolve(*t, resolved.tree)) resolved.error = std::move(*error);
    found = cache.emplace(templateName, std::move(resolved)).first;
  }
  // A reference into the cache, used until the end of the call. Instantiating another template
  // from a factory is fine, because inserting into a std::map keeps references valid, but
  // registering a template or calling Clear during the build would destroy the tree being read.
  const ResolvedTemplate& resolved = found->second;
  if (!resolved.error.empty()) {
    Debug::LogError("Prefab '" + NameOf(resolved.tree.is_object() ? resolved.tree : *FindTemplate(templateName)) +
                    "' not instantiated: " + resolved.error);
    return nullptr;
  }
  return Place(resolved.tree, Build(resolved.tree), parent);
}

std::optional<std::string> Prefabs::Resolve(const json& description, json& tree) {
  // The returned string is the reason for a failure, and an empty optional means success. On
  // failure the tree may be null or half merged, so it must not be built.
  if (auto resolved = ResolveTemplates(description, tree, 0); !resolved) return resolved.Reason();
  // Runs on the merged tree, so a number that the description overrides is judged by its final
  // value and not by the template's.
  if (auto where = FindOutOfRangeNumber(tree))
    return "the number " + *where + " is out of range (content numbers stay within +-1e9)";
  return std::nullopt;
}

// Builds a resolved tree inactive, every component added and every reference resolved; the root, or
// null with the problems in `errors`.
GameObject* Prefabs::BuildInactive(const json& tree, std::vector<std::string>& errors) {
  std::vector<Built> built;
  PrefabContext context;
  try {
    // Build under a detached root so that nothing of the tree is active while it is incomplete.
    CreateTree(tree, nullptr, built);
    // Must be set before any factory runs, since PrefabContext::Find resolves paths from this
    // root.
    context.root_ = built.front().object;
    for (auto& b : built) {
      auto it = b.description->find("components");
      if (it == b.description->end()) continue;
      for (auto& component : *it) {
        const auto& type = component["type"].get_ref<const std::string&>();
        auto f = TheRegistry().factories.find(type);
        if (f == TheRegistry().factories.end()) {
          // Carries on after an unknown type, so several of them are reported from one attempt. An
          // exception, in contrast, ends the build and adds one message.
          context.Fail("unknown component type '" + type + "' on '" + b.object->Name() + "'");
          continue;
        }
        f->second(*b.object, component, context);
      }
    }
    // By now every object has its components, so deferred lookups can reach any part of the tree,
    // whichever order it was built in.
    for (auto& work : context.later_)
      work();
    // CreateTree reads "active" for children but not for the root. Place reads the root's value
    // later, outside this try block, where a wrong type would throw into the caller, so it is
    // checked here.
    if (auto active = tree.find("active"); active != tree.end() && !active->is_boolean())
      context.Fail("\"active\" must be true or false");
  } catch (const std::exception& e) {
    // A number out of range (NumberError), a field of the wrong type (nlohmann's type errors), or a
    // factory that could not build.
    context.Fail(std::string("bad field: ") + e.what());
  }
  errors = std::move(context.errors_);
  if (built.empty()) return nullptr;
  GameObject* root = built.front().object;
  // One recorded problem is enough to discard the tree, even if the objects themselves were
  // created.
  if (!errors.empty()) {
    Runtime::Get().DestroyImmediate(root);
    return nullptr;
  }
  return root;
}

GameObject* Prefabs::Build(const json& tree) {
  std::vector<std::string> errors;
  GameObject* root = BuildInactive(tree, errors);
  for (auto& e : errors)
    Debug::LogError("Prefab '" + NameOf(tree) + "' not instantiated: " + e);
  return root;
}

GameObject* Prefabs::Place(const json& tree, GameObject* root, GameObject* parent) {
  // Lets callers pass the result of Build straight in; the errors have been logged by then.
  if (!root) return nullptr;
  // Parenting precedes activation, so components wake up under their final parent. A root
  // described with "active": false stays inactive after being placed.
  if (parent) root->SetParent(parent, false);
  root->SetActive(tree.value("active", true));
  return root;
}

GameObject* Prefabs::Instantiate(const json& description, GameObject* parent) {
  // Resolved afresh on each call, unlike InstantiateTemplate, and gone when the call returns. A
  // factory must therefore copy what it needs from its JSON and not keep a reference to it.
  json tree;
  if (auto error = Resolve(description, tree)) {
    Debug::LogError("Prefab '" + NameOf(tree.is_object() ? tree : description) + "' not instantiated: " + *error);
    return nullptr;
  }
  return Place(tree, Build(tree), parent);
}

Result<> Prefabs::Check(const json& description, const Inspector& inspect) {
  json tree;
  std::vector<std::string> errors;
  if (auto error = Resolve(description, tree)) errors.push_back(std::move(*error));
  // Building is skipped when resolving failed, so the reason is then the resolve error alone.
  // Several build errors are joined into one, as in "first; second".
  GameObject* root = errors.empty() ? BuildInactive(tree, errors) : nullptr;
  if (!root) {
    std::string reason;
    for (auto& e : errors)
      reason += (reason.empty() ? "" : "; ") + e;
    return Fail(std::move(reason));
  }
  // The inspector may be empty, which counts as a pass. It sees the finished but inactive tree and
  // must not keep pointers into it, because the tree is destroyed right after.
  Result<> inspected = inspect ? inspect(*root) : Result<>();
  // Never activated, so no Awake ran and none of its components did anything yet.
  Runtime::Get().DestroyImmediate(root);
  return inspected;
}

void Prefabs::Clear() {
  // Templates and cache are emptied together, so no resolved tree outlives its source. Factories
  // added through RegisterComponent are lost as well and must be registered again; the built-in
  // ones are restored. Materials are not touched.
  TheRegistry().templates.clear();
  ResolvedTemplates().clear();
  TheRegistry().factories.clear();
  RegisterEngineComponents(TheRegistry());
}

GameObject* PrefabContext::Find(const std::string& path) {
  // An empty path and "." both mean the root. A miss returns null and also records an error, which
  // makes BuildInactive reject the tree, so deferred work can store the result without testing it.
  if (path.empty() || path == ".") return root_;
  GameObject* go = root_->FindChild(path);
  if (!go) Fail("no object at path '" + path + "'");
  return go;
}

}  // namespace engine
