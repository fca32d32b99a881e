#pragma once
// Scenes by number. The composition root installs a loader that builds scene i from content; a load
// requested during a frame happens at the end of that frame: every object not marked
// DontDestroyOnLoad is destroyed, the loader builds the new scene, then SceneLoaded is raised.
// Main thread only.
#include <functional>

#include "engine/Event.h"

namespace engine {

class SceneManager {
 public:
  using Loader = std::function<bool(int index)>;  // false: no such scene

  static void SetLoader(Loader loader, int sceneCount);
  static int SceneCount();
  // Deferred to the end of the frame. Unknown numbers are refused with an error line.
  static void LoadScene(int index);
  // Loads at once (start-up and tests); same steps as a deferred load.
  static bool LoadSceneImmediate(int index);
  static int ActiveSceneIndex();

  static inline Event<int> SceneLoaded;
  // Raised with the scene's number when the loader could not build it (after its error line); the
  // scene is left empty. The composition root ends a run that cannot go on.
  static inline Event<int> SceneLoadFailed;
};

}  // namespace engine
