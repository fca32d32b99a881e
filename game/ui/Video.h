#pragma once
// The screens' one doorway to rewarded videos.
//
//   Videos::ShowVideo(Video::Placement::Shop, [](Result r) { if (r == Result::Success) Grant(); });
//
// Screens grant their reward only on Result::Success. The services bridge plugs itself in with
// SetService; until it does, the built-in answer stands in for it, set by the program's --videos flag:
// the loading overlay opens, and once it has faded in the request ends as `Watched` (success),
// `Skipped` (the player closed the video: cancellation) or `Unavailable` (no video: failure). Either
// way the player is told through OnVideoResult, which the alert listens to and which carries the
// action that hides the overlay once the player may go on; then the caller's callback runs once.
// While a request is pending a second one is dropped (its callback never runs), as the bridge does.
// Requests and successes count into the run's RunStats (RunStats.h).
// Main thread only.
#include <cstdint>
#include <functional>

#include "engine/Event.h"
#include "game/ui/toolkit/Action.h"
#include "platform/VideoAnswer.h"

namespace game::ui {

struct Video {
  // The rewarded-video placements of the game.
  enum class Placement { Default = 0, Upgrade = 1, TimeBooster = 2, CoinsBooster = 3, Shop = 4 };
};

// What a screen that asked for a video receives.
enum class Result { Success = 0, Fail = 1 };
// What the player is told.
enum class VideoResult { Success = 0, Cancellation = 1, Fail = 2 };
// How the built-in answer ends every request: the run's one video answer (--videos).
using platform::VideoAnswer;

using VideoCallback = std::function<void(Result)>;

class IVideoService {
 public:
  virtual ~IVideoService() = default;
  // Calls `callback` once with the outcome, now or later, on the main thread.
  virtual void ShowVideo(Video::Placement placement, VideoCallback callback) = 0;
  // A request is waiting for its outcome.
  virtual bool Pending() const { return false; }
};

class Videos {
 public:
  // The service must outlive its registration; null goes back to the built-in answer.
  static void SetService(IVideoService* service);
  static IVideoService* Service();
  static void SetBuiltInAnswer(VideoAnswer answer);
  static VideoAnswer BuiltInAnswer();

  static void ShowVideo(Video::Placement placement, VideoCallback callback);
  // A request is waiting for its outcome (the service's, or the built-in one's).
  static bool Pending();

  // What the player is told, and what to run once they may go on (hides the loading overlay).
  static inline engine::Event<VideoResult, Action> OnVideoResult;
};

}  // namespace game::ui
