#pragma once
// Process-wide application facts: where persistent data and bundled resources live, identity,
// frame-rate request, pause and quit. Main thread only, except the read-only getters of paths.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Event.h"

namespace engine {

class Application {
 public:
  // Folder for the preferences file and caches. Set by the host before Engine::Init.
  static const std::filesystem::path& PersistentDataPath();
  static void SetPersistentDataPath(std::filesystem::path path);

  // Folder of bundled, read-only resources (content/resources).
  static const std::filesystem::path& ResourcesPath();
  static void SetResourcesPath(std::filesystem::path path);
  // Reads a bundled resource by its relative name ("Core/config.json"), else the file of that name of
  // a loaded asset bundle (AssetBundle.h); empty when missing, and when it is no regular file or
  // larger than engine::kMaxFileBytes (with an error line naming it).
  static std::optional<std::string> LoadResource(const std::string& name);

  static const std::string& Version();
  static const std::string& Identifier();
  static void SetIdentity(std::string identifier, std::string version);

  // The device's language, as a name of the platform's system-language list ("English", "German",
  // "ChineseSimplified", ..., "Unknown"), and its country (ISO 3166 alpha-2, "" when unknown). The
  // host sets them at start-up (from the device profile or the process locale); "Unknown" and ""
  // until then.
  static const std::string& SystemLanguage();
  static void SetSystemLanguage(std::string language);
  static const std::string& SystemCountry();
  static void SetSystemCountry(std::string country);
  // The system-language name of a POSIX locale name ("de_DE.UTF-8" → "German", "zh_TW" →
  // "ChineseTraditional"); "Unknown" for "C", "POSIX", "" and languages not on the list.
  static std::string LanguageOfLocale(std::string_view locale);
  // The two-letter ISO 639-1 code, in lower case, of a system-language name ("German" → "de"); "" for
  // "Unknown" and names not on the list.
  static std::string LanguageCode(std::string_view language);
  // The country of a POSIX locale name ("de_DE.UTF-8" → "DE"); "" when it names none.
  static std::string CountryOfLocale(std::string_view locale);

  static int TargetFrameRate();
  static void SetTargetFrameRate(int fps);

  // Pausing tells every live component (OnApplicationPause) and raises Paused.
  static void SetPaused(bool paused);
  static bool IsPaused();
  static inline Event<bool> Paused;

  // Hands an address to the device's browser or store. The stand-in records it and logs a line; it
  // starts no program and never goes through a shell.
  static void OpenURL(const std::string& url);
  static const std::string& LastOpenedURL();

  static void Quit();
  static bool IsQuitRequested();
};

}  // namespace engine
