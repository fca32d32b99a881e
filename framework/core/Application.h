#pragma once
// Copies of the engine's application facts that any thread may read. CacheRuntimeValues runs once
// on the main thread at start-up (Core::Load does it); the values are only read afterwards.
#include <string>
#include <utility>

namespace framework::core {

class Application {
 public:
  static void CacheRuntimeValues();

  static const std::string& DataPath() { return dataPath_; }
  static void SetDataPath(std::string path) { dataPath_ = std::move(path); }
  static const std::string& PersistentDataPath() { return persistentDataPath_; }
  static void SetPersistentDataPath(std::string path) { persistentDataPath_ = std::move(path); }
  static const std::string& TemporaryCachePath() { return temporaryCachePath_; }
  static void SetTemporaryCachePath(std::string path) { temporaryCachePath_ = std::move(path); }
  static const std::string& StreamingAssetsPath() { return streamingAssetsPath_; }
  static void SetStreamingAssetsPath(std::string path) { streamingAssetsPath_ = std::move(path); }
  static bool IsBatchMode() { return isBatchMode_; }
  static void SetIsBatchMode(bool batch) { isBatchMode_ = batch; }

 private:
  static inline std::string dataPath_, persistentDataPath_, temporaryCachePath_, streamingAssetsPath_;
  static inline bool isBatchMode_ = false;
};

}  // namespace framework::core
