#pragma once
// A value that belongs to one engine run (Engine::Init to Engine::Shutdown): it reads as new on its
// first use in every run, whatever an earlier run in the same process left in it. For state that
// scene objects share across scene loads and that must not outlive the run, such as an overlay's
// progress or a pending callback.
//
//   static engine::RunLocal<OverlayState> state;
//   state.Get().target = 0.5f;
//
// Main thread only.
#include <cstdint>

#include "engine/Runtime.h"

namespace engine {

template <class T>
class RunLocal {
 public:
  T& Get() {
    const std::uint64_t run = Runtime::Get().RunNumber();
    if (run_ != run) {
      value_ = T{};
      run_ = run;
    }
    return value_;
  }
  T* operator->() { return &Get(); }

 private:
  T value_{};
  std::uint64_t run_ = 0;
};

}  // namespace engine
