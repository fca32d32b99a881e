// The allocation counter counts what the main thread allocates, by any route, and nothing else.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/alloc/AllocationCounter.h"
#include "engine/MainThread.h"

namespace {

// Keeps the compiler from pairing an allocation with its release and dropping both.
void* volatile g_sink = nullptr;
// Hands the pointer back with its type, so the result can go straight to delete, which a void
// pointer cannot.
template <class T>
T* Keep(T* p) {
  g_sink = p;
  return p;
}

constexpr const char* kCannotCount = "sanitizer builds intercept malloc themselves";

TEST(AllocationCounter, EveryRouteToTheHeapCountsOnTheMainThread) {
  if (!app::CanCountAllocations()) GTEST_SKIP() << kCannotCount;
  struct Case {
    const char* what;
    std::function<void()> allocateAndFree;
  };
  const Case cases[] = {
      {"malloc",
       [] {
         g_sink = std::malloc(64);
         std::free(g_sink);
       }},
      {"calloc",
       [] {
         g_sink = std::calloc(8, 8);
         std::free(g_sink);
       }},
      {"realloc",
       [] {
         // With a null pointer realloc acts as malloc, so this is a fresh allocation.
         g_sink = std::realloc(nullptr, 64);
         std::free(g_sink);
       }},
      {"aligned_alloc",
       [] {
         // The size is a multiple of the alignment, as aligned_alloc traditionally requires.
         g_sink = std::aligned_alloc(64, 128);
         std::free(g_sink);
       }},
      {"posix_memalign",
       [] {
         void* p = nullptr;
         ASSERT_EQ(posix_memalign(&p, 64, 128), 0);
         g_sink = p;
         std::free(p);
       }},
      {"memalign",
       [] {
         g_sink = memalign(64, 128);
         std::free(g_sink);
       }},
      // The C library's own allocations, as ICU's and the other C libraries' are.
      {"strdup",
       [] {
         g_sink = strdup("a string the C library copies");
         std::free(g_sink);
       }},
      {"operator new", [] { delete Keep(new int(1)); }},
      {"aligned operator new",
       [] {
         // An alignment above the default for new selects the separate overload that takes an
         // alignment.
         struct alignas(64) Wide {
           char bytes[64];
         };
         delete Keep(new Wide);
       }},
  };
  for (const Case& c : cases) {
    // Read after the table is built, so whatever std::function allocated for the cases stays out
    // of the difference.
    const auto before = app::AllocationCount();
    c.allocateAndFree();
    // Exactly one: a release must not count, nor may one route be counted twice because it passes
    // through another.
    EXPECT_EQ(app::AllocationCount() - before, 1u) << c.what;
  }
}

TEST(AllocationCounter, AnotherThreadsAllocationsDoNotCount) {
  if (!app::CanCountAllocations()) GTEST_SKIP() << kCannotCount;
  // 0 holds the other thread back, 1 lets it work, 2 says it has finished.
  std::atomic<int> phase{0};
  std::thread other([&] {
    phase.wait(0);
    for (int i = 0; i < 1000; ++i) {
      g_sink = std::malloc(64);
      std::free(g_sink);
      // 100 characters do not fit inside the string object, so each round makes three allocations,
      // 3000 in all, and none may show.
      delete Keep(new std::string(100, 'x'));
    }
    phase = 2;
    phase.notify_one();
  });
  // Starting the thread allocated on this one; count only while the other thread works.
  const auto before = app::AllocationCount();
  phase = 1;
  phase.notify_one();
  // Blocks until the phase leaves 1, so the count below is read after all the work.
  phase.wait(1);
  EXPECT_EQ(app::AllocationCount(), before);
  other.join();
}

TEST(AllocationCounter, WorkAnotherThreadPostedIsLeftOutWhileTheMainThreadsOwnCounts) {
  if (!app::CanCountAllocations()) GTEST_SKIP() << kCannotCount;
  engine::MainThread::BindToCurrentThread();
  engine::MainThread::SetForeignWorkHook(&app::PauseAllocationCounting);
  // Joined at once, so the foreign item is posted before this thread's own.
  std::thread([] {
    engine::MainThread::Post([] {
      g_sink = std::malloc(64);
      std::free(g_sink);
    });
  }).join();
  engine::MainThread::Post([] {
    for (int i = 0; i < 3; ++i) {
      g_sink = std::malloc(64);
      std::free(g_sink);
    }
  });
  // Taken after both posts, since queueing may itself allocate.
  const auto before = app::AllocationCount();
  engine::MainThread::Drain();
  // The posted work calls malloc four times; 4 here would mean the foreign call counted, and less
  // than 3 that counting stayed paused for the thread's own work.
  EXPECT_EQ(app::AllocationCount() - before, 3u);
  // The hook outlives this test unless cleared, and would act on later ones in the process.
  engine::MainThread::SetForeignWorkHook(nullptr);
}

}  // namespace
