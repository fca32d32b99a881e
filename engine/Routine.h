#pragma once
// Frame-stepped routines: C++20 coroutines owned by a component and resumed by the frame loop.
//
//   Routine Blink() {
//     while (true) { co_await Seconds(0.5f); Toggle(); }
//   }
//   StartRoutine(Blink());
//
// A started routine runs at once up to its first wait. Waits:
//   NextFrame()             after Update of the next frame
//   Frames(n)               after Update, n frames later
//   Seconds(s)              scaled game time (stops while the time scale is 0)
//   SecondsRealtime(s)      unscaled real time
//   EndOfFrame()            after rendering of this frame
//   Until(pred)             checked after Update of every following frame
//   co_await OtherRoutine() runs the inner routine to its end, then continues
// Routines stop when their owner is destroyed or its object deactivated, and are never resumed after.
// An exception escaping a routine is logged and ends that routine. Main thread only.
#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <utility>

namespace engine {

class Component;
struct RoutineState;

enum class RoutineWait : std::uint8_t {
  None,
  NextFrame,
  Frames,
  ScaledSeconds,
  UnscaledSeconds,
  EndOfFrame,
  Until
};

namespace detail {
// Routine frames and their scheduler records come and go with every fade, delay and wait; blocks are
// kept on a free list per size class (per thread) and reused, so a warmed-up game does not go to the
// heap for them. Blocks larger than the biggest class go straight to the heap.
void* RoutineAllocate(std::size_t size);
void RoutineFree(void* block, std::size_t size) noexcept;
}  // namespace detail

class Routine {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    std::coroutine_handle<> await_suspend(Handle h) noexcept;
    void await_resume() noexcept {}
  };

  struct promise_type {
    RoutineState* state = nullptr;
    std::coroutine_handle<> parent;
    std::exception_ptr error;

    Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }

    static void* operator new(std::size_t size) { return detail::RoutineAllocate(size); }
    static void operator delete(void* block, std::size_t size) noexcept { detail::RoutineFree(block, size); }
  };

  Routine() = default;
  Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Routine& operator=(Routine&& other) noexcept {
    if (this != &other) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  ~Routine() {
    if (handle_) handle_.destroy();
  }

  // Awaiting a routine from another one runs it as a nested step of the caller.
  bool await_ready() const noexcept { return !handle_ || handle_.done(); }
  std::coroutine_handle<> await_suspend(Handle caller) noexcept;
  void await_resume() {
    if (handle_ && handle_.promise().error) std::rethrow_exception(handle_.promise().error);
  }

  Handle Release() { return std::exchange(handle_, {}); }

 private:
  explicit Routine(Handle h) : handle_(h) {}
  Handle handle_;
};

// Everything the scheduler knows about one running routine (one per StartRoutine).
struct RoutineState {
  std::uint64_t id = 0;
  Routine::Handle top;
  std::coroutine_handle<> current;
  Component* owner = nullptr;
  std::weak_ptr<class Object*> ownerToken;

  RoutineWait wait = RoutineWait::None;
  std::int64_t waitFrame = 0;          // frame in which the wait began
  std::int64_t targetFrame = 0;        // Frames(n)
  double targetTime = 0;               // seconds waits
  bool (*predicate)(void*) = nullptr;  // Until: points into the suspended awaiter, so no allocation
  void* predicateObject = nullptr;

  bool running = false;
  bool stopped = false;

  static void* operator new(std::size_t size) { return detail::RoutineAllocate(size); }
  static void operator delete(void* block, std::size_t size) noexcept { detail::RoutineFree(block, size); }
};

// Handle to a started routine, for StopRoutine. Empty when the routine could not start.
class RoutineHandle {
 public:
  RoutineHandle() = default;
  explicit RoutineHandle(std::uint64_t id) : id_(id) {}
  std::uint64_t Id() const { return id_; }
  explicit operator bool() const { return id_ != 0; }

 private:
  std::uint64_t id_ = 0;
};

namespace detail {
// Records the wait in the routine's state; the frame loop resumes it when the wait is over.
void BeginWait(RoutineState* state, RoutineWait wait, double amount);

struct WaitAwaiter {
  RoutineWait wait;
  double amount;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) noexcept { BeginWait(h.promise().state, wait, amount); }
  void await_resume() const noexcept {}
};
}  // namespace detail

inline detail::WaitAwaiter NextFrame() {
  return {RoutineWait::NextFrame, 0};
}
inline detail::WaitAwaiter Frames(int n) {
  return {RoutineWait::Frames, static_cast<double>(n < 1 ? 1 : n)};
}
inline detail::WaitAwaiter Seconds(float s) {
  return {RoutineWait::ScaledSeconds, s};
}
inline detail::WaitAwaiter SecondsRealtime(float s) {
  return {RoutineWait::UnscaledSeconds, s};
}
inline detail::WaitAwaiter EndOfFrame() {
  return {RoutineWait::EndOfFrame, 0};
}

template <class Pred>
struct UntilAwaiter {
  Pred pred;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) noexcept {
    auto* state = h.promise().state;
    detail::BeginWait(state, RoutineWait::Until, 0);
    state->predicateObject = this;
    state->predicate = [](void* self) { return static_cast<bool>(static_cast<UntilAwaiter*>(self)->pred()); };
  }
  void await_resume() const noexcept {}
};

template <class Pred>
UntilAwaiter<Pred> Until(Pred pred) {
  return {std::move(pred)};
}

}  // namespace engine
