#include "engine/MainThread.h"

#include <mutex>
#include <thread>
#include <vector>

namespace engine {
namespace {
struct Queue {
  std::mutex mutex;
  std::vector<std::function<void()>> pending;
  std::vector<std::function<void()>> running;  // reused between drains so idle frames do not allocate
  std::thread::id owner = std::this_thread::get_id();
};
Queue& TheQueue() {
  static Queue q;
  return q;
}
}  // namespace

void MainThread::Post(std::function<void()> work) {
  auto& q = TheQueue();
  std::lock_guard lock(q.mutex);
  q.pending.push_back(std::move(work));
}

void MainThread::Drain() {
  auto& q = TheQueue();
  {
    std::lock_guard lock(q.mutex);
    if (q.pending.empty()) return;
    q.running.swap(q.pending);
  }
  for (auto& work : q.running)
    work();
  q.running.clear();
}

bool MainThread::IsMainThread() {
  return std::this_thread::get_id() == TheQueue().owner;
}

void MainThread::BindToCurrentThread() {
  TheQueue().owner = std::this_thread::get_id();
}

void MainThread::Clear() {
  auto& q = TheQueue();
  std::lock_guard lock(q.mutex);
  q.pending.clear();
}

}  // namespace engine
