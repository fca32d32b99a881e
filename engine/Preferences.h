#pragma once
// The durable key-value preferences store: int, float and string entries under string keys, kept in
// one file in the persistent data folder. Reads and writes act on memory at once; changes reach the
// disk shortly after (bounded delay) or at Save(). Main thread only.
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

class PlayerPrefs {
 public:
  static int GetInt(std::string_view key, int defaultValue = 0);
  static float GetFloat(std::string_view key, float defaultValue = 0.0f);
  static std::string GetString(std::string_view key, std::string_view defaultValue = {});
  static void SetInt(std::string_view key, int value);
  static void SetFloat(std::string_view key, float value);
  static void SetString(std::string_view key, std::string_view value);
  static bool HasKey(std::string_view key);
  static void DeleteKey(std::string_view key);
  static void DeleteAll();
  // Writes everything to disk now; when it returns, the current values survive a crash.
  static void Save();

  // Flushes and forgets the loaded file (engine shut-down). The next access loads again from
  // Application::PersistentDataPath().
  static void Close();
};

}  // namespace engine
