#include "framework/crosspromo/CrossPromoTypes.h"

#include "engine/Routine.h"
#include "framework/core/Core.h"
#include "framework/core/Exceptions.h"
#include "framework/core/FrameHost.h"

namespace framework::crosspromo {

std::string_view ToString(AdUnit unit) {
  switch (unit) {
    case AdUnit::EmbeddedSquare:
      return "EmbeddedSquare";
    case AdUnit::Banner:
      return "Banner";
    case AdUnit::Interstitial:
      return "Interstitial";
    case AdUnit::Rewarded:
      return "Rewarded";
  }
  return "Unknown";
}

nlohmann::json CrossPromoShows::ToJson() const {
  return {
      {"banners", banners}, {"interstitials", interstitials}, {"rewarded", rewarded}, {"squares", squares}};
}

namespace {
// A routine stopped before its time (the host torn down) still ends the wait, as a cancellation:
// an awaiter left suspended forever would never free its frame.
struct CompleteOnStop {
  engine::Promise<> promise;
  bool completed = false;
  ~CompleteOnStop() {
    if (!completed) promise.SetException(std::make_exception_ptr(core::TaskCanceledException()));
  }
};

engine::Routine CompleteAfter(engine::Promise<> promise, float seconds) {
  CompleteOnStop guard{promise};
  co_await engine::SecondsRealtime(seconds);
  guard.completed = true;
  promise.SetValue();
}
}  // namespace

engine::Task<> WaitRealtime(double seconds) {
  engine::Promise<> promise;
  engine::Task<> task = promise.GetTask();
  if (auto* host = core::Core::FrameHost()) {
    host->StartRoutine(CompleteAfter(promise, static_cast<float>(seconds)));
  } else {
    promise.SetValue();
  }
  return task;
}

}  // namespace framework::crosspromo
