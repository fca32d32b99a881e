#pragma once
// Base of everything that lives in a scene, and the weak handle used to refer to it.
// Objects are owned by the engine; code elsewhere keeps Weak<T> handles, which read as empty once
// the object has been destroyed (the engine's "== null" check). Main thread only.
#include <memory>
#include <string>

namespace engine {

class Object {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  // True once Destroy has been called without a delay (for the object, its components and its
  // children), or once a delayed destroy has come due. The object still exists until the end of the
  // frame; lookups treat it as gone.
  bool IsDestroyPending() const { return destroyPending_; }

  // Destroys at the end of the current frame (or after `delaySeconds` of scaled time).
  static void Destroy(Object* object, float delaySeconds = 0);

  // Used by Weak<T>; the token expires when the object is really destroyed.
  const std::shared_ptr<Object*>& Token() const { return token_; }

 protected:
  std::string name_;

 private:
  friend class Runtime;
  std::shared_ptr<Object*> token_ = std::make_shared<Object*>(this);
  bool destroyPending_ = false;
};

template <class T>
class Weak {
 public:
  Weak() = default;
  Weak(T* object) { Reset(object); }  // NOLINT: converting from a raw pointer is the point
  Weak& operator=(T* object) {
    Reset(object);
    return *this;
  }

  T* Get() const { return token_.expired() ? nullptr : ptr_; }
  T* operator->() const { return Get(); }
  T& operator*() const { return *Get(); }
  explicit operator bool() const { return Get() != nullptr; }
  bool operator==(const T* other) const { return Get() == other; }

 private:
  void Reset(T* object) {
    ptr_ = object;
    token_ = object ? std::weak_ptr<Object*>(static_cast<const Object*>(object)->Token())
                    : std::weak_ptr<Object*>();
  }
  T* ptr_ = nullptr;
  std::weak_ptr<Object*> token_;
};

}  // namespace engine
