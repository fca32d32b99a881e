#pragma once
// The screens' doorway to rewarded videos. Screens ask Videos::ShowVideo(placement, callback) and grant
// their reward only on Result::Success. The services bridge plugs itself in with SetService at
// start-up; until it does, every request fails at once (the callback runs inside the call with
// Result::Fail), so no screen ever waits for a video that cannot come. Main thread only.
#include <functional>

namespace game::ui {

struct Video {
  // The rewarded-video placements of the game.
  enum class Placement { Default = 0, Upgrade = 1, TimeBooster = 2, CoinsBooster = 3, Shop = 4 };
};

// What a screen that asked for a video receives.
enum class Result { Success = 0, Fail = 1 };

using VideoCallback = std::function<void(Result)>;

class IVideoService {
 public:
  virtual ~IVideoService() = default;
  // Calls `callback` once with the outcome, now or later, on the main thread.
  virtual void ShowVideo(Video::Placement placement, VideoCallback callback) = 0;
};

class Videos {
 public:
  // The service must outlive its registration; null goes back to failing at once.
  static void SetService(IVideoService* service) { _service = service; }
  static IVideoService* Service() { return _service; }
  // Videos asked for since the program started, whatever came of them (the balance timeline).
  static long long Requests() { return _requests; }

  static void ShowVideo(Video::Placement placement, VideoCallback callback) {
    ++_requests;
    if (_service) {
      _service->ShowVideo(placement, std::move(callback));
    } else if (callback) {
      callback(Result::Fail);
    }
  }

 private:
  static inline long long _requests = 0;
  static inline IVideoService* _service = nullptr;
};

}  // namespace game::ui
