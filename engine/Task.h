#pragma once
// Task<T>: asynchronous operations as C++20 coroutines whose continuations run on the main thread.
//
//   Task<int> Fetch() { std::string body = co_await request.Send(); co_return Parse(body); }
//   Task<> Start() { int n = co_await Fetch(); ... }
//   Start().Forget();   // fire and forget: a failure is logged, not lost
//
// A task starts running when it is created (eagerly) and may finish on any thread; whoever awaits it
// is resumed on the main thread, through the main-thread queue when the task finished elsewhere.
// Failures travel to the awaiter as exceptions. The coroutine frame frees itself when the coroutine
// finishes (its final suspend does not suspend); the outcome lives on in a core shared by the
// coroutine and the Task objects, which goes when both the coroutine has finished and the last Task
// is gone. So dropping a Task never cancels the work or leaves it dangling, and a failure nobody
// observed is logged when the core goes.
//
// Promise<T> is the bridge from callback code: complete it from any thread; awaiting its Task
// resumes on the main thread.
#include <atomic>
#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "engine/Debug.h"
#include "engine/MainThread.h"

namespace engine {

namespace detail {

// Shared by the coroutine (or a Promise) and the Task objects: the outcome and who waits for it.
template <class T>
struct TaskCore {
  std::mutex mutex;
  bool done = false;
  bool observed = false;  // someone awaited or asked for the result
  std::coroutine_handle<> continuation;
  std::conditional_t<std::is_void_v<T>, std::monostate, std::optional<T>> value;
  std::exception_ptr error;

  ~TaskCore() {
    if (error && !observed) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        Debug::LogError(std::string("Unobserved task failure: ") + e.what());
      } catch (...) {
        Debug::LogError("Unobserved task failure");
      }
    }
  }

  // Records the outcome and resumes the awaiter on the main thread.
  void Finish() {
    std::coroutine_handle<> next;
    {
      std::lock_guard lock(mutex);
      done = true;
      next = std::exchange(continuation, {});
    }
    if (!next) return;
    if (MainThread::IsMainThread()) {
      next.resume();
    } else {
      MainThread::Post([next] { next.resume(); });
    }
  }
};

}  // namespace detail

template <class T = void>
class Task {
 public:
  using Core = detail::TaskCore<T>;

  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  struct PromiseBase {
    std::shared_ptr<Core> core = std::make_shared<Core>();
    Task get_return_object() { return Task(core); }
    std::suspend_never initial_suspend() noexcept { return {}; }
    // The frame frees itself at the end; the outcome lives on in the shared core.
    std::suspend_never final_suspend() noexcept { return {}; }
    void unhandled_exception() {
      core->error = std::current_exception();
      core->Finish();
    }
  };
  struct ValuePromise : PromiseBase {
    template <class U>
    void return_value(U&& v) {
      this->core->value.emplace(std::forward<U>(v));
      this->core->Finish();
    }
  };
  struct VoidPromise : PromiseBase {
    void return_void() { this->core->Finish(); }
  };
  struct promise_type : std::conditional_t<std::is_void_v<T>, VoidPromise, ValuePromise> {};

  Task() = default;
  explicit Task(std::shared_ptr<Core> core) : core_(std::move(core)) {}

  bool IsDone() const {
    std::lock_guard lock(core_->mutex);
    return core_->done;
  }
  bool IsValid() const { return core_ != nullptr; }

  // Nobody will await this task. Dropping the reference is all it takes: the core logs a failure
  // nobody observed when it goes, at once if the task has failed already, else when it finishes.
  void Forget() { core_.reset(); }

  // Awaiting.
  bool await_ready() const {
    std::lock_guard lock(core_->mutex);
    return core_->done;
  }
  bool await_suspend(std::coroutine_handle<> awaiting) {
    std::lock_guard lock(core_->mutex);
    if (core_->done) return false;
    core_->continuation = awaiting;
    return true;
  }
  decltype(auto) await_resume() { return Result(); }

  // The outcome of a finished task: its value, or its failure rethrown.
  decltype(auto) Result() {
    core_->observed = true;
    if (core_->error) std::rethrow_exception(core_->error);
    if constexpr (!std::is_void_v<T>) return std::move(*core_->value);
  }

 private:
  std::shared_ptr<Core> core_;
};

template <class T = void>
class Promise {
 public:
  Promise() : core_(std::make_shared<detail::TaskCore<T>>()) {}

  Task<T> GetTask() const { return Task<T>(core_); }

  template <class U = T>
  void SetValue(U&& value) requires(!std::is_void_v<T>) {
    if (Claim()) {
      core_->value.emplace(std::forward<U>(value));
      core_->Finish();
    }
  }
  void SetValue() requires std::is_void_v<T> {
    if (Claim()) core_->Finish();
  }
  void SetException(std::exception_ptr error) {
    if (Claim()) {
      core_->error = std::move(error);
      core_->Finish();
    }
  }

 private:
  // A promise completes once; later completions are ignored.
  bool Claim() { return !claimed_->exchange(true); }
  std::shared_ptr<detail::TaskCore<T>> core_;
  std::shared_ptr<std::atomic<bool>> claimed_ = std::make_shared<std::atomic<bool>>(false);
};

// Hop to the main thread: `co_await ResumeOnMainThread();` (no-op when already there).
struct ResumeOnMainThread {
  bool await_ready() const { return MainThread::IsMainThread(); }
  void await_suspend(std::coroutine_handle<> h) const {
    MainThread::Post([h] { h.resume(); });
  }
  void await_resume() const {}
};

}  // namespace engine
