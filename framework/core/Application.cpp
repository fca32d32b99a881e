#include "framework/core/Application.h"

#include "engine/Application.h"

namespace framework::core {

void Application::CacheRuntimeValues() {
  const auto& resources = engine::Application::ResourcesPath();
  const auto& persistent = engine::Application::PersistentDataPath();
  // The engine keeps bundled data in its resources folder (inside the content folder) and has no
  // separate temporary cache, so the cache lives under the persistent data folder.
  dataPath_ = resources.parent_path().string();
  streamingAssetsPath_ = resources.string();
  persistentDataPath_ = persistent.string();
  temporaryCachePath_ = (persistent / "Cache").string();
}

}  // namespace framework::core
