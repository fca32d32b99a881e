#pragma once
// Running work on the main thread and on worker threads.
//
// ExecuteOnMainThread may be called from any thread: on the main thread it runs the callback at
// once, elsewhere it queues it for the dispatcher (InvokeAwaitingCallbacks), which the framework's
// host object runs once per frame. Queued callbacks run in the order they were queued.
//
// RunMethodInThread starts a named worker thread and logs its outcome; nothing escapes from it.
// The callback runs on the worker; hop to the main thread with ExecuteOnMainThread when needed.
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "engine/Task.h"

namespace framework::core {

class ThreadUtility {
 public:
  // Records the calling thread as the main thread (once, at start-up).
  static void SetMainThreadId();
  static bool IsMainThread();

  static void ExecuteOnMainThread(std::function<void()> callback);
  // The dispatcher: runs every callback queued so far, oldest first. Main thread only. Callbacks
  // queued while it runs wait for the next call; a callback that throws is logged and the others
  // still run.
  static void InvokeAwaitingCallbacks();
  static bool HasAwaitingCallbacks();

  // Starts a thread named `methodName` running `targetMethod`, logs "[Thread / name] Started" and
  // "[Thread / name] Result: ..." (Success, or Unexpected error after logging the exception), then
  // calls `callback` on the worker. The caller owns the returned thread (join or detach it).
  [[nodiscard]] static std::thread RunMethodInThread(std::string methodName,
                                                     std::function<void()> targetMethod,
                                                     std::function<void()> callback = {});
  // The same for a method that returns a task: the worker waits for the task. A task that finished
  // elsewhere resumes its waiter through the engine's main-thread queue, so the frame loop must be
  // running. A cancelled task (TaskCanceledException) gives "Async task cancelled.".
  [[nodiscard]] static std::thread RunMethodInThreadAsync(std::string methodName,
                                                          std::function<engine::Task<>()> targetMethod,
                                                          std::function<void()> callback = {});

 private:
  static inline std::atomic<std::thread::id> mainThreadId{};
  static inline std::atomic<bool> wasDispatched{false};
};

}  // namespace framework::core
