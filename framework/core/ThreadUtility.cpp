/*
 * Moves work between threads in two directions. Callbacks meant for the main thread run directly
 * when the caller is already on it and otherwise go onto the shared waiting stack, which the
 * dispatcher empties. Both worker starters end in RunWorker, which runs the body through
 * RunLoggingFailure and then calls the optional callback; the task variant first wraps its target
 * in a body that blocks until the task ends. SetMainThreadId has to come first, because the choice
 * between running and queuing compares against the recorded id.
 */
#include "framework/core/ThreadUtility.h"

#include <pthread.h>

#include <cassert>
#include <future>
#include <memory>

#include "framework/core/Exceptions.h"
#include "framework/logging/Log.h"

namespace framework::core {

using logging::Log;

namespace {

// The waiting callbacks: a lock-free stack of nodes, newest first. Appending is a compare-and-
// exchange retried until it succeeds; the dispatcher takes the whole stack in one exchange and
// reverses it into queuing order.
struct Node {
  std::function<void()> callback;
  Node* next = nullptr;
};
// Owns the nodes linked from it; whoever exchanges the stack out takes over deleting them.
std::atomic<Node*> g_waiting{nullptr};

void SetThreadName(const std::string& name) {
  // Thread names are limited to 15 characters.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

// Cancellation has its own handler, so it gives a result text without an error in the log.
std::string RunLoggingFailure(const std::function<void()>& body) {
  try {
    body();
    return "Success";
  } catch (const TaskCanceledException&) {
    return "Async task cancelled.";
  } catch (const std::exception& e) {
    Log::ErrorFormat("Exception while executing thread:\n{0}", Exceptions::Describe(e));
  } catch (...) {
    Log::Error("Exception while executing thread:\nunknown exception");
  }
  return "Unexpected error";
}

// hasTarget is passed apart from body because the task variant wraps its target in a lambda, which
// is never empty even when the target is. Without a target the callback is not called; after a
// body that failed it still is.
void RunWorker(const std::string& name, const std::function<void()>& body, bool hasTarget,
               const std::function<void()>& callback) {
  SetThreadName(name);
  if (!hasTarget) {
    Log::Error("Target method passed to the thread is null");
    return;
  }
  Log::InfoFormat("[Thread / {0}] Started", name);
  const std::string result = RunLoggingFailure(body);
  Log::InfoFormat("[Thread / {0}] Result: {1}", name, result);
  if (!callback) return;
  // An exception leaving a thread would end the program.
  try {
    callback();
  } catch (const std::exception& e) {
    Log::ErrorFormat("Exception in the callback of thread {0}:\n{1}", name, Exceptions::Describe(e));
  } catch (...) {
    Log::ErrorFormat("Exception in the callback of thread {0}:\nunknown exception", name);
  }
}

// Waits on the worker for a task. The coroutine owns the promise, so it stays valid until the
// coroutine is done with it.
engine::Task<> Signal(engine::Task<> task, std::shared_ptr<std::promise<void>> done) {
  // The exception is stored rather than rethrown, so finished.get() raises it on the worker,
  // inside RunLoggingFailure.
  try {
    co_await task;
    done->set_value();
  } catch (...) {
    done->set_exception(std::current_exception());
  }
}

}  // namespace

void ThreadUtility::SetMainThreadId() {
  mainThreadId.store(std::this_thread::get_id());
}

// Until SetMainThreadId has run, the stored id is the default one, which matches no running
// thread, so the answer is false everywhere.
bool ThreadUtility::IsMainThread() {
  return std::this_thread::get_id() == mainThreadId.load();
}

void ThreadUtility::ExecuteOnMainThread(std::function<void()> callback) {
  if (!callback) return;
  const bool onMain = IsMainThread();
  if (onMain && !wasDispatched.load(std::memory_order_relaxed)) {
    Log::Warning(
        "The main thread dispatcher has never been called. ThreadUtility::InvokeAwaitingCallbacks must be "
        "called "
        "every frame (the framework's host service does this).");
  }
  // Here an exception reaches the caller, unlike one from a queued callback, and the callback may
  // overtake others still waiting.
  if (onMain) {
    callback();
    return;
  }
  auto* node = new Node{std::move(callback), g_waiting.load(std::memory_order_relaxed)};
  // A failed exchange writes the current head into node->next, so the retry is already linked
  // correctly. The release order publishes the node's contents to the dispatcher's acquiring
  // exchange.
  while (!g_waiting.compare_exchange_weak(node->next, node, std::memory_order_release,
                                          std::memory_order_relaxed)) {
  }
}

void ThreadUtility::InvokeAwaitingCallbacks() {
  assert(mainThreadId.load() == std::thread::id() || IsMainThread());
  wasDispatched.store(true, std::memory_order_relaxed);
  Node* stack = g_waiting.exchange(nullptr, std::memory_order_acquire);
  Node* queue = nullptr;
  // Queuing A, B, C leaves the stack C, B, A; moving each head onto queue gives A, B, C.
  while (stack) {
    Node* next = stack->next;
    stack->next = queue;
    queue = stack;
    stack = next;
  }
  while (queue) {
    // The node is owned and queue moved on before the callback runs, so a throw neither leaks the
    // node nor loses the rest.
    std::unique_ptr<Node> node(queue);
    queue = queue->next;
    try {
      node->callback();
    } catch (const std::exception& e) {
      Log::ErrorFormat("Exception in a main thread callback:\n{0}", Exceptions::Describe(e));
    } catch (...) {
      Log::Error("Exception in a main thread callback:\nunknown exception");
    }
  }
}

bool ThreadUtility::HasAwaitingCallbacks() {
  return g_waiting.load(std::memory_order_acquire) != nullptr;
}

std::thread ThreadUtility::RunMethodInThread(std::string methodName, std::function<void()> targetMethod,
                                             std::function<void()> callback) {
  return std::thread(
      [name = std::move(methodName), target = std::move(targetMethod), callback = std::move(callback)] {
        RunWorker(name, target, static_cast<bool>(target), callback);
      });
}

std::thread ThreadUtility::RunMethodInThreadAsync(std::string methodName,
                                                  std::function<engine::Task<>()> targetMethod,
                                                  std::function<void()> callback) {
  return std::thread(
      [name = std::move(methodName), target = std::move(targetMethod), callback = std::move(callback)] {
        const auto body = [&] {
          auto done = std::make_shared<std::promise<void>>();
          auto finished = done->get_future();
          engine::Task<> task = target();
          if (!task.IsValid()) return;  // nothing to wait for
          Signal(std::move(task), done).Forget();
          finished.get();
        };
        RunWorker(name, body, static_cast<bool>(target), callback);
      });
}

}  // namespace framework::core
