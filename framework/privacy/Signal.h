#pragma once
// A one-time signal with a bool outcome that any number of tasks may wait for (a task's own
// completion resumes only one awaiter). Waiters resume on the main thread when it is set; waiting
// on a set signal completes at once. Main thread only.
#include <optional>
#include <vector>

#include "engine/Task.h"

namespace framework::privacy {

class Signal {
 public:
  engine::Task<bool> Wait() {
    engine::Promise<bool> promise;
    engine::Task<bool> task = promise.GetTask();
    if (value_) {
      promise.SetValue(*value_);
    } else {
      waiters_.push_back(std::move(promise));
    }
    return task;
  }

  void Set(bool value) {
    if (value_) return;
    value_ = value;
    // Waiters may wait again or reset; hand out the list first.
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (auto& w : waiters)
      w.SetValue(value);
  }

  bool IsSet() const { return value_.has_value(); }

 private:
  std::optional<bool> value_;
  std::vector<engine::Promise<bool>> waiters_;
};

}  // namespace framework::privacy
