#pragma once
// How the rewarded videos of a run end when the run says so (roadside --videos): watched to the
// reward, closed early (no reward) or not available (no fill). The simulated advert networks answer
// that way (outside/StandIns.h), and so does the game's built-in video answer, used while no services
// bridge is plugged in.
namespace platform {

enum class VideoAnswer { Watched, Skipped, Unavailable };

}  // namespace platform
