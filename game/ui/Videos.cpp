#include <utility>

#include "engine/RunLocal.h"
#include "engine/SceneManager.h"
#include "game/ui/Loading.h"
#include "game/ui/RunStats.h"
#include "game/ui/Video.h"

namespace game::ui {
namespace {

struct Doorway {
  IVideoService* service = nullptr;
  VideoAnswer answer = VideoAnswer::Watched;
  VideoCallback pending;  // the built-in answer's request in progress
  bool hasPending = false;
};

// The doorway of the run: the service plugged in, the answer and a built-in request in progress.
Doorway& State() {
  static engine::RunLocal<Doorway> doorway;
  return doorway.Get();
}

// Counts the success on its way to the caller.
VideoCallback Counted(VideoCallback callback) {
  return [callback = std::move(callback)](Result result) {
    if (result == Result::Success) Count(&RunStats::videosSucceeded);
    if (callback) callback(result);
  };
}

void HideOverlay() {
  Loading::SetActive(false, false, false);
}

// The overlay is up: end the built-in request as the --videos answer says.
void FinishBuiltIn() {
  auto& state = State();
  if (!state.hasPending) return;
  VideoCallback callback = std::exchange(state.pending, nullptr);
  state.hasPending = false;
  switch (state.answer) {
    case VideoAnswer::Watched:
      Videos::OnVideoResult.Invoke(VideoResult::Success, &HideOverlay);
      callback(Result::Success);
      break;
    case VideoAnswer::Skipped:
      Videos::OnVideoResult.Invoke(VideoResult::Cancellation, &HideOverlay);
      callback(Result::Fail);
      break;
    case VideoAnswer::Unavailable:
      Videos::OnVideoResult.Invoke(VideoResult::Fail, &HideOverlay);
      callback(Result::Fail);
      break;
  }
  // Nobody to tell (no alert in the scene): the overlay must not stay up for ever.
  if (Videos::OnVideoResult.Empty()) HideOverlay();
}

}  // namespace

void Videos::SetService(IVideoService* service) {
  State().service = service;
}
IVideoService* Videos::Service() {
  return State().service;
}
void Videos::SetBuiltInAnswer(VideoAnswer answer) {
  State().answer = answer;
}
VideoAnswer Videos::BuiltInAnswer() {
  return State().answer;
}
bool Videos::Pending() {
  const auto& state = State();
  return state.service ? state.service->Pending() : state.hasPending;
}

void Videos::ShowVideo(Video::Placement placement, VideoCallback callback) {
  auto& state = State();
  if (state.service) {
    Count(&RunStats::videosRequested);
    state.service->ShowVideo(placement, Counted(std::move(callback)));
    return;
  }
  if (state.hasPending) return;
  // A scene change takes the overlay, and its completion, away: the request ends there instead of
  // blocking every later one.
  static const engine::Subscription onSceneLoaded =
      engine::SceneManager::SceneLoaded.Add([](int) { FinishBuiltIn(); });
  (void)onSceneLoaded;
  Count(&RunStats::videosRequested);
  state.pending = Counted(std::move(callback));
  state.hasPending = true;
  Loading::SetActive(true, false, false, &FinishBuiltIn);
}

}  // namespace game::ui
