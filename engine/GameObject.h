#pragma once
// Scene objects and their components.
//
// A GameObject has a name, an active flag, a parent and children, a local transform (position,
// rotation, scale) and components. Components get the hooks Awake (when created, or when first
// active), Start (first frame), Update and LateUpdate (every frame), OnEnable/OnDisable,
// OnDestroy (when destroyed, only if Awake ran) and OnApplicationPause. Destroy is deferred to the
// end of the frame. Objects marked DontDestroyOnLoad survive scene loads. Main thread only.
#include <cstdint>
#include <cstring>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/Object.h"
#include "engine/Routine.h"

namespace engine {

class GameObject;
class RectTransform;
class Canvas;
class CanvasGroup;
class Graphic;
class Mask;

class Component : public Object {
 public:
  Component() = default;

  GameObject& GetGameObject() const { return *gameObject_; }

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool IsActiveAndEnabled() const;

  template <class T>
  T* GetComponent() const;

  // Starts a routine owned by this component; runs it at once up to its first wait. Refused (with a
  // warning, empty handle) when the object is inactive, as the routine could never be resumed.
  RoutineHandle StartRoutine(Routine routine);
  void StopRoutine(RoutineHandle handle);
  void StopAllRoutines();

  // Creation order among every component of the run (1, 2, ...).
  std::uint64_t Serial() const { return serial_; }

  // Messages from the native side addressed to this object's name (see NativeBridge).
  virtual void OnNativeMessage(std::string_view method, const std::string& argument) {}

 protected:
  // What the engine looks up on every frame: each object keeps a link to its first component of these
  // kinds, so those lookups (layout, hit tests, group alpha, the main camera) never cast. The widget
  // and camera classes pass theirs; derived classes inherit it.
  enum Role : std::uint8_t {
    kNoRole,
    kRectRole,
    kCanvasRole,
    kGroupRole,
    kGraphicRole,
    kMaskRole,
    kCameraRole
  };
  explicit Component(Role role) : role_(role) {}

  virtual void Awake() {}
  virtual void Start() {}
  // A component that does not override these tells the frame loop so the first time they run, and is
  // not visited again for them. An override must therefore not call the base version.
  virtual void Update() { wantsUpdate_ = false; }
  virtual void LateUpdate() { wantsLateUpdate_ = false; }
  virtual void OnEnable() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnApplicationPause(bool paused) {}
  // True for a component whose Update and LateUpdate only change what a frame looks like (particles,
  // wobbles): the frame loop then skips them while Display::Visible() is false. Read once, when the
  // component first joins the frame loop.
  virtual bool DisplayOnly() const { return false; }

 private:
  friend class Runtime;
  friend class GameObject;
  GameObject* gameObject_ = nullptr;
  std::uint64_t serial_ = 0;
  std::uint64_t order_ = 0;  // place in the frame loop's update lists, taken when first enlisted
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool startQueued_ = false;
  bool enabledCalled_ = false;  // OnEnable ran without a matching OnDisable
  bool dead_ = false;
  bool wantsUpdate_ = true;
  bool wantsLateUpdate_ = true;
  bool inUpdates_ = false;  // present in the frame loop's update lists
  bool inLateUpdates_ = false;
  bool displayOnly_ = false;
  Role role_ = kNoRole;
};

class GameObject final : public Object {
 public:
  // Creates an active object in the current scene (under `parent` when given).
  static GameObject* Create(std::string name, GameObject* parent = nullptr);
  // First active object with this name, or null.
  static GameObject* Find(std::string_view name);
  // First object with this name, active or not.
  static GameObject* FindIncludingInactive(std::string_view name);

  // --- components
  template <class T, class... A>
  T* AddComponent(A&&... args) {
    auto component = std::make_unique<T>(std::forward<A>(args)...);
    T* raw = component.get();
    Attach(std::move(component));
    return raw;
  }
  template <class T>
  T* GetComponent() const {
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<U, RectTransform>) {
      return links_.rect;
    } else if constexpr (std::is_same_v<U, Canvas>) {
      return links_.canvas;
    } else if constexpr (std::is_same_v<U, CanvasGroup>) {
      return links_.group;
    } else if constexpr (std::is_same_v<U, Graphic>) {
      return links_.graphic;
    } else if constexpr (std::is_same_v<U, Mask>) {
      return links_.mask;
    } else {
      for (auto& c : components_)
        if (auto* t = dynamic_cast<T*>(c.get()); t && !c->dead_) return t;
      return nullptr;
    }
  }
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    if (!includeInactive && !ActiveInHierarchy()) return nullptr;
    if (auto* t = GetComponent<T>()) return t;
    for (auto* child : children_)
      if (auto* t = child->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  template <class T>
  void GetComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const {
    if (!includeInactive && !ActiveInHierarchy()) return;
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !c->dead_) out.push_back(t);
    for (auto* child : children_)
      child->GetComponentsInChildren<T>(out, includeInactive);
  }
  template <class T>
  T* GetComponentInParent() const {
    for (const GameObject* g = this; g; g = g->parent_)
      if (auto* t = g->GetComponent<T>()) return t;
    return nullptr;
  }
  const std::vector<std::unique_ptr<Component>>& Components() const { return components_; }

  // --- activity
  bool ActiveSelf() const { return activeSelf_; }
  bool ActiveInHierarchy() const { return activeInHierarchy_; }
  void SetActive(bool active);

  // --- hierarchy
  GameObject* Parent() const { return parent_; }
  void SetParent(GameObject* parent, bool worldPositionStays = false);
  const std::vector<GameObject*>& Children() const { return children_; }
  int ChildCount() const { return static_cast<int>(children_.size()); }
  GameObject* GetChild(int index) const { return children_.at(static_cast<std::size_t>(index)); }
  // Child by path ("Panel/Button"), inactive children included, or null.
  GameObject* FindChild(std::string_view path) const;
  int SiblingIndex() const;
  void SetAsLastSibling();

  // --- transform (rotation as a quaternion; Euler helpers in degrees). Setting the value an object
  // already has, bit for bit, changes nothing: what was worked out from it stays.
  const glm::vec3& LocalPosition() const { return localPosition_; }
  void SetLocalPosition(const glm::vec3& p) {
    if (SameBits(localPosition_, p)) return;
    localPosition_ = p;
    MarkTransformDirty();
  }
  const glm::quat& LocalRotation() const { return localRotation_; }
  void SetLocalRotation(const glm::quat& q) {
    if (SameBits(localRotation_, q)) return;
    localRotation_ = q;
    MarkTransformDirty();
  }
  void SetLocalEulerAngles(const glm::vec3& degrees);
  glm::vec3 LocalEulerAngles() const;
  const glm::vec3& LocalScale() const { return localScale_; }
  void SetLocalScale(const glm::vec3& s) {
    if (SameBits(localScale_, s)) return;
    localScale_ = s;
    MarkTransformDirty();
  }

  // Cached, with the inverse, the world rotation and the world position; recomputed only after this
  // object or one of its parents moved.
  const glm::mat4& LocalToWorldMatrix() const;
  const glm::mat4& WorldToLocalMatrix() const;
  glm::vec3 Position() const { return positionDirty_ ? WorkOutPosition() : worldPosition_; }
  void SetPosition(const glm::vec3& world);
  glm::quat Rotation() const { return rotationDirty_ ? WorkOutRotation() : worldRotation_; }
  void SetRotation(const glm::quat& world);
  glm::vec3 Forward() const { return Rotation() * glm::vec3(0, 0, 1); }
  glm::vec3 Right() const { return Rotation() * glm::vec3(1, 0, 0); }
  glm::vec3 Up() const { return Rotation() * glm::vec3(0, 1, 0); }
  glm::vec3 TransformPoint(const glm::vec3& local) const;
  glm::vec3 InverseTransformPoint(const glm::vec3& world) const;

  // --- scene membership
  bool IsDontDestroyOnLoad() const { return dontDestroyOnLoad_; }
  static void DontDestroyOnLoad(GameObject* object);

  // Optional tag for designers' lookups ("MainCamera", "Player", ...).
  const std::string& Tag() const { return tag_; }
  void SetTag(std::string tag) { tag_ = std::move(tag); }

 private:
  friend class Runtime;
  friend class Component;
  void Attach(std::unique_ptr<Component> component);
  // Points the links at the first living component of each kind (after one joined or died).
  void RelinkComponents();
  void UpdateActiveInHierarchy();
  glm::vec3 WorkOutPosition() const;
  glm::quat WorkOutRotation() const;
  template <class V>
  static bool SameBits(const V& a, const V& b) {
    static_assert(sizeof(V) % sizeof(float) == 0, "floats only, compared bit for bit: no padding");
    return std::memcmp(&a, &b, sizeof(V)) == 0;
  }
  // A dirty object's children are dirty too, so marking stops at the first one already dirty.
  void MarkTransformDirty() {
    if (worldDirty_ && rotationDirty_ && inverseDirty_ && positionDirty_) return;
    worldDirty_ = rotationDirty_ = inverseDirty_ = positionDirty_ = true;
    for (auto* child : children_)
      child->MarkTransformDirty();
  }

  std::vector<std::unique_ptr<Component>> components_;
  // The first living component of each kind (Component::Role), what GetComponent answers for them.
  struct Links {
    RectTransform* rect = nullptr;
    Canvas* canvas = nullptr;
    CanvasGroup* group = nullptr;
    Graphic* graphic = nullptr;
    Mask* mask = nullptr;
  } links_;
  GameObject* parent_ = nullptr;
  std::vector<GameObject*> children_;
  std::uint64_t serial_ = 0;  // creation order among the run's objects
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  bool dontDestroyOnLoad_ = false;
  std::string tag_;
  glm::vec3 localPosition_{0.0f};
  glm::quat localRotation_{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 localScale_{1.0f};
  mutable glm::mat4 world_{1.0f};
  mutable glm::mat4 inverse_{1.0f};
  mutable glm::quat worldRotation_{1.0f, 0.0f, 0.0f, 0.0f};
  mutable glm::vec3 worldPosition_{0.0f};
  mutable bool positionDirty_ = true;
  mutable bool worldDirty_ = true;
  mutable bool inverseDirty_ = true;
  mutable bool inverseFromParts_ = false;  // see WorldToLocalMatrix
  mutable bool rotationDirty_ = true;
};

template <class T>
T* Component::GetComponent() const {
  return gameObject_->GetComponent<T>();
}

// First component of type T in the loaded scenes (active objects only unless asked), or null.
template <class T>
T* FindObjectOfType(bool includeInactive = false);

// The "one per scene" lookup: answers the cached instance, and looks it up again when the cached one
// was destroyed.
template <class T>
T* FindInstance(Weak<T>& cache, bool includeInactive = true) {
  if (T* cached = cache.Get(); cached && !cached->IsDestroyPending()) return cached;
  cache = FindObjectOfType<T>(includeInactive);
  return cache.Get();
}

}  // namespace engine

#include "engine/Runtime.h"

template <class T>
T* engine::FindObjectOfType(bool includeInactive) {
  for (Component* c : Runtime::Get().AllComponents()) {
    if (c == nullptr) continue;
    auto* t = dynamic_cast<T*>(c);
    if (!t || c->IsDestroyPending()) continue;
    if (includeInactive || c->GetGameObject().ActiveInHierarchy()) return t;
  }
  return nullptr;
}
