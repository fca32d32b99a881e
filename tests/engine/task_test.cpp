// Task<T>: eager start, main-thread continuations, failures to the awaiter, logged when unobserved.
#include "engine/Task.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "engine/Debug.h"
#include "tests/support/Harness.h"

using namespace engine;
using testing_support::Harness;

namespace {

Task<int> Immediate(int v) {
  co_return v;
}

Task<int> AfterPromise(Promise<int>& p) {
  // The doubling shows that the continuation ran: the 21 set by the worker must come out as 42.
  int v = co_await p.GetTask();
  co_return v * 2;
}

Task<> Fails() {
  throw std::runtime_error("no network");
  // Never reached, but its presence makes the function a coroutine, so the exception is stored in
  // the task instead of leaving the call directly.
  co_return;
}

TEST(Task, CompletedTaskIsReadyAtOnce) {
  Harness harness;
  auto t = Immediate(7);
  ASSERT_TRUE(t.IsDone());
  EXPECT_EQ(t.Result(), 7);
}

TEST(Task, WorkerCompletionResumesTheAwaiterOnTheMainThreadDuringAFrame) {
  Harness harness;
  Promise<int> promise;
  auto task = AfterPromise(promise);
  // Joining first means the value is already set at the next check, so a task that is not done is
  // waiting for the main thread and not for the worker.
  std::thread([&] { promise.SetValue(21); }).join();
  EXPECT_FALSE(task.IsDone());  // the continuation waits for the main thread
  harness.Step();
  ASSERT_TRUE(task.IsDone());
  EXPECT_EQ(task.Result(), 42);
}

TEST(Task, FailureTravelsToTheAwaiter) {
  Harness harness;
  std::string caught;
  [](std::string* out) -> Task<> {
    try {
      co_await Fails();
    } catch (const std::exception& e) {
      *out = e.what();
    }
  }(&caught)
                              .Forget();
  EXPECT_EQ(caught, "no network");
}

TEST(Task, ForgottenFailureIsLoggedNotLost) {
  Harness harness;
  std::vector<std::string> errors;
  auto previous = Debug::SetSink([&](LogType type, std::string_view line) {
    if (type == LogType::Error) errors.emplace_back(line);
  });
  Fails().Forget();
  // The sink refers to the local errors vector, so it has to be replaced before that vector goes
  // out of scope.
  Debug::SetSink(previous);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("no network"), std::string::npos);
}

TEST(Task, PromiseCompletesOnlyOnce) {
  Harness harness;
  Promise<int> p;
  auto t = p.GetTask();
  p.SetValue(1);
  // The first completion wins; a later value or exception is dropped without throwing.
  p.SetValue(2);
  p.SetException(std::make_exception_ptr(std::runtime_error("late")));
  EXPECT_EQ(t.Result(), 1);
}

}  // namespace
