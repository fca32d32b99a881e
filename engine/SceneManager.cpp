/*
 * Holds the scene loader, the scene count and the active index in one shared state. SetLoader must
 * come first, since a count of 0 refuses every index. Deferred loads only leave a number with the
 * Runtime; immediate ones unload, build and raise an event.
 */
#include "engine/SceneManager.h"

#include <string>

#include "engine/Debug.h"
#include "engine/Runtime.h"

namespace engine {
namespace {
struct Scenes {
  SceneManager::Loader loader;
  int count = 0;
  int active = -1;
};
Scenes& State() {
  static Scenes s;
  return s;
}
}  // namespace

void SceneManager::SetLoader(Loader loader, int sceneCount) {
  State().loader = std::move(loader);
  State().count = sceneCount;
}

int SceneManager::SceneCount() {
  return State().count;
}
int SceneManager::ActiveSceneIndex() {
  return State().active;
}

void SceneManager::LoadScene(int index) {
  if (index < 0 || index >= State().count) {
    Debug::LogError("Scene " + std::to_string(index) + " couldn't be loaded: it is not in the build");
    return;
  }
  // The runtime keeps a single pending index, so a later request replaces one not yet taken up.
  Runtime::Get().RequestSceneLoad(index);
}

bool SceneManager::LoadSceneImmediate(int index) {
  auto& s = State();
  if (!s.loader || index < 0 || index >= s.count) {
    Debug::LogError("Scene " + std::to_string(index) + " couldn't be loaded: it is not in the build");
    return false;
  }
  Runtime::Get().UnloadSceneObjects();
  // Set before the loader runs, so code it calls already sees the new index; a failed build leaves
  // it set.
  s.active = index;
  if (!s.loader(index)) {
    Debug::LogError("Scene " + std::to_string(index) + " failed to build");
    SceneLoadFailed.Invoke(index);
    return false;
  }
  SceneLoaded.Invoke(index);
  return true;
}

}  // namespace engine
