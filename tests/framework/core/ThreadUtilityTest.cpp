/*
 * Exercises ThreadUtility in both directions: handing callbacks from any thread to the main
 * thread, and running named work on a worker thread with its outcome logged. A callback given on
 * the main thread runs at once; one given elsewhere waits in a queue until the main thread calls
 * InvokeAwaitingCallbacks. The fixture registers the test's own thread as the main one, so the
 * test body itself plays the dispatcher. Worker outcomes are compared as the exact sequence of
 * console lines.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "framework/core/Exceptions.h"
#include "framework/core/ThreadUtility.h"
#include "tests/framework/Capture.h"

namespace {

using framework::core::ThreadUtility;
using framework_tests::ConsoleCapture;
using framework_tests::ConsoleLine;
using testing::ElementsAre;
using testing::ElementsAreArray;

class ThreadUtilityTest : public testing::Test {
 protected:
  // Must run before any dispatch, since IsMainThread and the choice between running and queuing
  // depend on the registered thread.
  void SetUp() override { ThreadUtility::SetMainThreadId(); }
  ConsoleCapture console_;
};

// [SECTION] The main-thread dispatcher

TEST_F(ThreadUtilityTest, OnTheMainThreadTheCallbackRunsBeforeReturning) {
  bool ran = false;
  ThreadUtility::ExecuteOnMainThread([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_FALSE(ThreadUtility::HasAwaitingCallbacks());
  // Until the dispatcher has run once, a main-thread call warns that nobody runs it.
  ASSERT_EQ(console_.Texts(engine::LogType::Warning).size(), 1u);
  ThreadUtility::InvokeAwaitingCallbacks();
  ThreadUtility::ExecuteOnMainThread([] {});
  // The count is still 1: the warning from the first call remains, and the call after the dispatch
  // added none.
  EXPECT_EQ(console_.Texts(engine::LogType::Warning).size(), 1u);
}

TEST_F(ThreadUtilityTest, CallbacksFromManyThreadsRunOnTheMainThreadInQueuingOrder) {
  constexpr int kThreads = 8;
  constexpr int kEach = 250;
  // No lock guards this, total or allOnMain, because the dispatcher runs the callbacks on the same
  // thread that reads them.
  std::vector<std::vector<int>> received(kThreads);  // touched only by callbacks, on this thread
  int total = 0;
  bool allOnMain = true;
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // t and i are copied because the callback usually runs after the worker's loop has moved
        // on. The rest are references to the test's locals, which outlive the last dispatch.
        ThreadUtility::ExecuteOnMainThread([&, t, i] {
          allOnMain = allOnMain && ThreadUtility::IsMainThread();
          received[t].push_back(i);
          ++total;
        });
      }
    });
  }
  // Dispatch while the workers are still queuing.
  while (total < kThreads * kEach)
    ThreadUtility::InvokeAwaitingCallbacks();
  // The loop above ends only after 8 * 250 = 2000 callbacks have run, so the workers have nothing
  // left to queue. The dispatch after the join would expose a callback that runs twice.
  for (auto& w : workers)
    w.join();
  ThreadUtility::InvokeAwaitingCallbacks();
  EXPECT_EQ(total, kThreads * kEach);
  EXPECT_TRUE(allOnMain);
  std::vector<int> expected(kEach);
  for (int i = 0; i < kEach; ++i)
    expected[i] = i;
  // Order is checked per worker, 0 to 249, because the interleaving between workers differs from
  // run to run.
  for (int t = 0; t < kThreads; ++t)
    EXPECT_THAT(received[t], ElementsAreArray(expected)) << "thread " << t;
}

TEST_F(ThreadUtilityTest, ACallbackQueuedDuringDispatchWaitsForTheNextCall) {
  std::vector<std::string> order;
  // Queues from a short-lived thread, as a call on the main thread would run the callback
  // immediately. Joining fixes the queue order and keeps the parameter alive while the thread uses
  // it by reference.
  auto queueFromWorker = [](std::function<void()> callback) {
    std::thread([&] { ThreadUtility::ExecuteOnMainThread(std::move(callback)); }).join();
  };
  queueFromWorker([&] {
    order.push_back("first");
    // This runs inside a dispatch and waits for another thread to queue, so the dispatcher must
    // not hold the queue's lock while it runs callbacks, or both threads would wait forever.
    queueFromWorker([&] { order.push_back("queued meanwhile"); });
  });
  // An exception must cost only its own callback: it is logged, and the next one in the queue
  // still runs.
  queueFromWorker([] { throw std::runtime_error("broken callback"); });
  queueFromWorker([&] { order.push_back("after the broken one"); });

  ThreadUtility::InvokeAwaitingCallbacks();
  EXPECT_THAT(order, ElementsAre("first", "after the broken one"));
  EXPECT_THAT(console_.Texts(engine::LogType::Error),
              ElementsAre("Exception in a main thread callback:\nstd::runtime_error: broken callback"));
  ThreadUtility::InvokeAwaitingCallbacks();
  EXPECT_THAT(order, ElementsAre("first", "after the broken one", "queued meanwhile"));
}

// [SECTION] Worker threads

engine::Task<> Finished() {
  co_return;
}
engine::Task<> Cancelled() {
  // The co_return below is never reached but makes this a coroutine. Without it the exception
  // would leave the call itself and not travel through the task; Broken relies on the same thing.
  throw framework::core::TaskCanceledException();
  co_return;
}
engine::Task<> Broken() {
  throw std::logic_error("async boom");
  co_return;
}

// One way to start a worker, with the complete console output it must leave, in order. Failure and
// cancellation still call the callback; only a null target skips it, and then no "Started" line
// appears either.
struct WorkerCase {
  const char* name;
  std::function<std::thread(std::function<void()> callback)> start;
  std::vector<ConsoleLine> lines;
  bool callbackCalled;
};
void PrintTo(const WorkerCase& c, std::ostream* os) {
  *os << c.name;
}

ConsoleLine Info(std::string text) {
  return {engine::LogType::Log, std::move(text)};
}
ConsoleLine Error(std::string text) {
  return {engine::LogType::Error, std::move(text)};
}

// Uses WithParamInterface because the fixture already derives from testing::Test, and
// TestWithParam would bring in that base a second time.
class WorkerOutcomes : public ThreadUtilityTest, public testing::WithParamInterface<WorkerCase> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkerOutcomes,
    testing::Values(
        WorkerCase{"Success",
                   [](auto cb) {
                     return ThreadUtility::RunMethodInThread(
                         "Work", [] {}, cb);
                   },
                   {Info("[Thread / Work] Started"), Info("[Thread / Work] Result: Success")},
                   true},
        WorkerCase{"Throws",
                   [](auto cb) {
                     return ThreadUtility::RunMethodInThread(
                         "Work", [] { throw std::runtime_error("boom"); }, cb);
                   },
                   {Info("[Thread / Work] Started"),
                    Error("Exception while executing thread:\nstd::runtime_error: boom"),
                    Info("[Thread / Work] Result: Unexpected error")},
                   true},
        WorkerCase{"NoTarget",
                   [](auto cb) { return ThreadUtility::RunMethodInThread("Work", nullptr, cb); },
                   {Error("Target method passed to the thread is null")},
                   false},
        WorkerCase{"AsyncSuccess",
                   [](auto cb) { return ThreadUtility::RunMethodInThreadAsync("Work", Finished, cb); },
                   {Info("[Thread / Work] Started"), Info("[Thread / Work] Result: Success")},
                   true},
        WorkerCase{"AsyncCancelled",
                   [](auto cb) { return ThreadUtility::RunMethodInThreadAsync("Work", Cancelled, cb); },
                   {Info("[Thread / Work] Started"), Info("[Thread / Work] Result: Async task cancelled.")},
                   true},
        WorkerCase{"AsyncThrows",
                   [](auto cb) { return ThreadUtility::RunMethodInThreadAsync("Work", Broken, cb); },
                   {Info("[Thread / Work] Started"),
                    Error("Exception while executing thread:\nstd::logic_error: async boom"),
                    Info("[Thread / Work] Result: Unexpected error")},
                   true}),
    [](const testing::TestParamInfo<WorkerCase>& info) { return std::string(info.param.name); });

TEST_P(WorkerOutcomes, AreLoggedAndTheCallbackRuns) {
  std::atomic<bool> called{false};
  bool onWorker = false;
  const auto main = std::this_thread::get_id();
  // Every case is joined, so start must return a joinable thread even when the target is null. The
  // join also makes it valid to read the plain onWorker flag afterwards.
  GetParam()
      .start([&] {
        onWorker = std::this_thread::get_id() != main;
        called = true;
      })
      .join();
  EXPECT_EQ(console_.Lines(), GetParam().lines);
  EXPECT_EQ(called, GetParam().callbackCalled);
  if (called) {
    EXPECT_TRUE(onWorker);
  }
}

TEST_F(ThreadUtilityTest, TheAsyncWorkerWaitsForATaskFinishedByTheMainThread) {
  engine::Promise<> promise;
  std::atomic<bool> done{false};
  auto worker = ThreadUtility::RunMethodInThreadAsync(
      "Waiting", [&] { return promise.GetTask(); }, [&] { done = true; });
  // The worker cannot finish before the task does.
  while (console_.Lines().empty())
    std::this_thread::yield();
  // The first console line shows that the worker is running, and the promise is still unset, so
  // this check does not depend on timing.
  EXPECT_FALSE(done);
  promise.SetValue();
  worker.join();
  EXPECT_TRUE(done);
  EXPECT_THAT(console_.Texts(),
              ElementsAre("[Thread / Waiting] Started", "[Thread / Waiting] Result: Success"));
}

}  // namespace
