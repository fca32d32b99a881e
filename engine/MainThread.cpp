#include "engine/MainThread.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/Debug.h"

namespace engine {
namespace {
struct Posted {
  std::function<void()> work;
  bool fromMainThread = false;
};
struct Queue {
  std::mutex mutex;
  std::condition_variable posted;
  std::vector<Posted> pending;
  std::vector<Posted> running;  // reused between drains so idle frames do not allocate
  std::thread::id owner = std::this_thread::get_id();
  MainThread::ForeignWorkHook foreignWorkHook = nullptr;
};
// Tells the hook (if any) that foreign work runs, until the scope ends, even by an exception.
class ForeignWorkScope {
 public:
  explicit ForeignWorkScope(MainThread::ForeignWorkHook hook) : hook_(hook) {
    if (hook_) hook_(true);
  }
  ~ForeignWorkScope() {
    if (hook_) hook_(false);
  }
  ForeignWorkScope(const ForeignWorkScope&) = delete;
  ForeignWorkScope& operator=(const ForeignWorkScope&) = delete;

 private:
  MainThread::ForeignWorkHook hook_;
};
// Built on first use, so the thread that first gets here is the owner until BindToCurrentThread
// names another.
Queue& TheQueue() {
  static Queue q;
  return q;
}
}  // namespace

void MainThread::Post(std::function<void()> work) {
  auto& q = TheQueue();
  const bool fromMainThread = std::this_thread::get_id() == q.owner;
  {
    std::lock_guard lock(q.mutex);
    q.pending.push_back({std::move(work), fromMainThread});
  }
  q.posted.notify_all();
}

bool MainThread::WaitUntilPending(std::chrono::milliseconds timeout) {
  auto& q = TheQueue();
  std::unique_lock lock(q.mutex);
  // The predicate ignores spurious wake-ups and returns true at once when work is already queued.
  return q.posted.wait_for(lock, timeout, [&] { return !q.pending.empty(); });
}

void MainThread::Drain() {
  auto& q = TheQueue();
  {
    std::lock_guard lock(q.mutex);
    if (q.pending.empty()) return;
    q.running.swap(q.pending);
  }
  const ForeignWorkHook hook = q.foreignWorkHook;
  for (auto& posted : q.running) {
    const ForeignWorkScope scope(posted.fromMainThread ? nullptr : hook);
    // Posted work carries messages from the native side and answers from other threads; a throw
    // from one is logged and the rest still run (and none runs twice).
    try {
      posted.work();
    } catch (...) {
      Debug::LogCurrentException("MainThread: posted work ended by an exception: ");
    }
  }
  q.running.clear();
}

bool MainThread::IsMainThread() {
  return std::this_thread::get_id() == TheQueue().owner;
}

void MainThread::BindToCurrentThread() {
  TheQueue().owner = std::this_thread::get_id();
}

void MainThread::SetForeignWorkHook(ForeignWorkHook hook) {
  TheQueue().foreignWorkHook = hook;
}

void MainThread::Clear() {
  auto& q = TheQueue();
  std::lock_guard lock(q.mutex);
  q.pending.clear();
}

}  // namespace engine
