#pragma once
// Event<Args...>: a multicast callback list with the semantics of a C# event.
//  - Adding the same handler twice makes it run twice; removing it removes the most recent copy only.
//  - Handlers are identified either by (object, member function) or by the Subscription id that Add
//    returns for free callables, so lambdas can be removed too.
//  - Invoke runs the handlers present when it starts: handlers added meanwhile wait for the next
//    invoke, and handlers removed meanwhile are skipped. Invoking allocates nothing.
// Main thread only, like everything it is attached to.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

using Subscription = std::uint64_t;

template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  Subscription Add(Handler handler) { return Insert(std::move(handler), nullptr, {}); }

  template <class T>
  Subscription Add(T* object, void (T::*method)(Args...)) {
    return Insert([object, method](Args... args) { (object->*method)(args...); }, object, KeyOf(method));
  }

  // Removes the most recently added copy of this handler; false when none was subscribed.
  bool Remove(Subscription id) {
    return RemoveLast([id](const Item& e) { return e.id == id; });
  }

  template <class T>
  bool Remove(T* object, void (T::*method)(Args...)) {
    const MethodKey key = KeyOf(method);
    return RemoveLast([&](const Item& e) { return e.object == object && e.method == key; });
  }

  // Removes every handler bound to this object (components call it when they are destroyed).
  void RemoveAll(const void* object) {
    for (auto& e : items_)
      if (e->object == object) MarkRemoved(*e);
    Compact();
  }

  void Clear() {
    for (auto& e : items_)
      MarkRemoved(*e);
    Compact();
  }

  void Invoke(Args... args) {
    ++depth_;
    const std::size_t count = items_.size();
    for (std::size_t i = 0; i < count; ++i) {
      // Items are heap-held so a handler that adds another one cannot move the one that is running.
      Item& item = *items_[i];
      if (!item.removed) item.handler(args...);
    }
    --depth_;
    Compact();
  }

  bool Empty() const { return live_ == 0; }
  std::size_t Count() const { return live_; }

 private:
  struct MethodKey {
    std::array<unsigned char, 2 * sizeof(void*)> bytes{};
    bool operator==(const MethodKey&) const = default;
  };
  struct Item {
    Handler handler;
    Subscription id;
    const void* object;
    MethodKey method;
    bool removed = false;
  };

  template <class M>
  static MethodKey KeyOf(M method) {
    static_assert(sizeof(M) <= sizeof(MethodKey::bytes));
    MethodKey key;
    std::memcpy(key.bytes.data(), &method, sizeof(M));
    return key;
  }

  Subscription Insert(Handler handler, const void* object, MethodKey key) {
    const Subscription id = ++nextId_;
    items_.push_back(std::make_unique<Item>(Item{std::move(handler), id, object, key}));
    ++live_;
    return id;
  }

  template <class Pred>
  bool RemoveLast(Pred pred) {
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
      if (!(*it)->removed && pred(**it)) {
        MarkRemoved(**it);
        Compact();
        return true;
      }
    }
    return false;
  }

  void MarkRemoved(Item& e) {
    if (e.removed) return;
    e.removed = true;
    --live_;
  }

  // While an invoke is running, removed entries stay in place so indices remain valid.
  void Compact() {
    if (depth_ > 0) return;
    std::erase_if(items_, [](const std::unique_ptr<Item>& e) { return e->removed; });
  }

  std::vector<std::unique_ptr<Item>> items_;
  Subscription nextId_ = 0;
  std::size_t live_ = 0;
  int depth_ = 0;
};

}  // namespace engine
