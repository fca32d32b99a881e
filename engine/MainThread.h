#pragma once
// The engine's main-thread queue. Any thread may Post; the frame loop runs what was posted at the
// start of each frame (the input phase), in posting order; work that throws is logged and the rest
// still runs. Everything else in the engine belongs to the main thread, the one that called
// Engine::Init.
#include <chrono>
#include <functional>

namespace engine {

class MainThread {
 public:
  static void Post(std::function<void()> work);
  // Runs everything posted so far (work posted while draining waits for the next call).
  static void Drain();
  static bool IsMainThread();
  // Blocks until some work is queued (true) or `timeout` has passed (false), without running it: how
  // a caller learns that another thread has posted, and that the next Drain will see it.
  static bool WaitUntilPending(std::chrono::milliseconds timeout);
  // Marks the calling thread as the main thread (Engine::Init does this).
  static void BindToCurrentThread();
  // Drops queued work without running it (engine shut-down).
  static void Clear();

  // Called with true before, and false after, the main thread runs work that another thread posted
  // (a web result, the preferences writer's frame boundary). When and how often such work comes
  // follows the other thread's progress, so the wall clock; the host's allocation counter leaves it
  // out so that a run's figures replay. Null for none (the default).
  using ForeignWorkHook = void (*)(bool running);
  static void SetForeignWorkHook(ForeignWorkHook hook);
};

}  // namespace engine

// Debug-build check that a main-thread-only call really is on the main thread.
#ifndef NDEBUG
#include <cassert>
#define ENGINE_ASSERT_MAIN_THREAD() assert(::engine::MainThread::IsMainThread())
#else
#define ENGINE_ASSERT_MAIN_THREAD() ((void)0)
#endif
