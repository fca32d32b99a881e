/*
 * Keeps the process's application facts in one record that the static getters and setters share
 * without locking. Resource loading looks in the resources folder first and falls back to the
 * loaded asset bundles. The locale functions split a POSIX locale name into language and country
 * and translate between codes and language names through one table. Pausing is pushed out to
 * components and listeners, while quitting only raises a flag that somebody has to poll.
 */
#include "engine/Application.h"

#include <cstdlib>
#include <utility>

#include "engine/AssetBundle.h"
#include "engine/BoundedInput.h"
#include "engine/Debug.h"
#include "engine/Runtime.h"

namespace engine {
namespace {
struct AppState {
  std::filesystem::path dataPath = std::filesystem::temp_directory_path() / "roadside";
  // While this is empty, LoadResource joins it with the relative name alone, so lookups go to the
  // process's working folder.
  std::filesystem::path resourcesPath;
  std::string identifier = "com.roadside.game";
  std::string version = "1.0.0";
  std::string systemLanguage = "Unknown";
  std::string systemCountry;
  int targetFrameRate = -1;
  bool paused = false;
  bool quit = false;
  std::string lastOpenedUrl;
};
// The record is built on the first call, so code that runs during static initialisation can use it
// too.
AppState& State() {
  static AppState s;
  return s;
}
}  // namespace

// Returns a reference into the shared record, as the other string and path getters do: a later
// setter changes what a held reference shows, so copy the value to keep it.
const std::filesystem::path& Application::PersistentDataPath() {
  return State().dataPath;
}
void Application::SetPersistentDataPath(std::filesystem::path path) {
  State().dataPath = std::move(path);
}
const std::filesystem::path& Application::ResourcesPath() {
  return State().resourcesPath;
}
void Application::SetResourcesPath(std::filesystem::path path) {
  State().resourcesPath = std::move(path);
}

std::optional<std::string> Application::LoadResource(const std::string& name) {
  // Resource names are our own constants, but keep them inside the resources folder all the same.
  std::filesystem::path rel(name);
  if (rel.is_absolute()) return std::nullopt;
  // The check goes by whole path parts and does not resolve them: "Core/../x" is refused although
  // it would stay inside, while a file called "..x" passes.
  for (const auto& part : rel)
    if (part == "..") return std::nullopt;
  // Two layers come back: the outer result fails when the file is refused, the inner optional is
  // empty when there is no such file.
  auto text = ReadBoundedFileIfPresent(State().resourcesPath / rel);
  if (!text) {
    // Not a file we can use (a FIFO, a device, far too large): said here, then treated as missing.
    Debug::LogError("Resource " + name + " is refused: " + text.Reason());
    // A refused file ends the search here, so a bundle's file of the same name is not tried.
    return std::nullopt;
  }
  // What the build does not ship, a loaded bundle may bring.
  if (!*text) return AssetBundle::FindLoadedFile(name);
  return std::move(*text);
}

const std::string& Application::Version() {
  return State().version;
}
const std::string& Application::Identifier() {
  return State().identifier;
}
void Application::SetIdentity(std::string identifier, std::string version) {
  State().identifier = std::move(identifier);
  State().version = std::move(version);
}

const std::string& Application::SystemLanguage() {
  return State().systemLanguage;
}
void Application::SetSystemLanguage(std::string language) {
  State().systemLanguage = std::move(language);
}
const std::string& Application::SystemCountry() {
  return State().systemCountry;
}
void Application::SetSystemCountry(std::string country) {
  State().systemCountry = std::move(country);
}

namespace {
// ISO 639-1 codes of the platform's system-language list.
constexpr std::pair<std::string_view, std::string_view> kLanguages[] = {
    {"af", "Afrikaans"},     {"ar", "Arabic"},        {"eu", "Basque"},        {"be", "Belarusian"},
    {"bg", "Bulgarian"},     {"ca", "Catalan"},       {"cs", "Czech"},         {"da", "Danish"},
    {"nl", "Dutch"},         {"en", "English"},       {"et", "Estonian"},      {"fo", "Faroese"},
    {"fi", "Finnish"},       {"fr", "French"},        {"de", "German"},        {"el", "Greek"},
    {"he", "Hebrew"},        {"hu", "Hungarian"},     {"is", "Icelandic"},     {"id", "Indonesian"},
    {"it", "Italian"},       {"ja", "Japanese"},      {"ko", "Korean"},        {"lv", "Latvian"},
    {"lt", "Lithuanian"},    {"nb", "Norwegian"},     {"nn", "Norwegian"},     {"no", "Norwegian"},
    {"pl", "Polish"},        {"pt", "Portuguese"},    {"ro", "Romanian"},      {"ru", "Russian"},
    {"sh", "SerboCroatian"}, {"sr", "SerboCroatian"}, {"hr", "SerboCroatian"}, {"sk", "Slovak"},
    {"sl", "Slovenian"},     {"es", "Spanish"},       {"sv", "Swedish"},       {"th", "Thai"},
    {"tr", "Turkish"},       {"uk", "Ukrainian"},     {"vi", "Vietnamese"},
};

// "de_DE.UTF-8@euro" → ("de", "DE").
std::pair<std::string_view, std::string_view> SplitLocale(std::string_view locale) {
  // For "de_DE.UTF-8@euro" the cut falls at index 5 and leaves "de_DE"; with neither mark present,
  // find_first_of gives npos and the whole name stays.
  locale = locale.substr(0, locale.find_first_of(".@"));
  const auto sep = locale.find_first_of("_-");
  if (sep == std::string_view::npos) return {locale, {}};
  // Only the first separator splits, and both halves are views into the caller's text, which must
  // outlive them.
  return {locale.substr(0, sep), locale.substr(sep + 1)};
}
}  // namespace

std::string Application::LanguageOfLocale(std::string_view locale) {
  auto [language, country] = SplitLocale(locale);
  // Chinese is settled before the table because its name depends on the country as well; a bare
  // "zh" gives "ChineseSimplified".
  if (language == "zh")
    return country == "TW" || country == "HK" || country == "MO" || country == "Hant" ? "ChineseTraditional"
                                                                                      : "ChineseSimplified";
  for (const auto& [code, name] : kLanguages)
    if (code == language) return std::string(name);
  return "Unknown";
}

std::string Application::LanguageCode(std::string_view language) {
  if (language == "ChineseSimplified" || language == "ChineseTraditional") return "zh";
  // The first row with the name wins, so row order matters: "Norwegian" gives "nb" and
  // "SerboCroatian" gives "sh", even if the locale was "hr".
  for (const auto& [code, name] : kLanguages)
    if (name == language) return std::string(code);
  return {};
}

std::string Application::CountryOfLocale(std::string_view locale) {
  const auto country = SplitLocale(locale).second;
  // Only the length is checked: "es_419" and a plain "en" both give "".
  if (country.size() != 2) return {};
  return std::string(country);
}

int Application::TargetFrameRate() {
  return State().targetFrameRate;
}
void Application::SetTargetFrameRate(int fps) {
  State().targetFrameRate = fps;
}

void Application::SetPaused(bool paused) {
  if (State().paused == paused) return;
  // Stored before anyone is told, so a component or listener that asks IsPaused() already gets the
  // new value. Components hear of it before the Paused subscribers.
  State().paused = paused;
  Runtime::Get().BroadcastPause(paused);
  Paused.Invoke(paused);
}
bool Application::IsPaused() {
  return State().paused;
}

void Application::OpenURL(const std::string& url) {
  State().lastOpenedUrl = url;
  Debug::Log("Opening " + url);
}

const std::string& Application::LastOpenedURL() {
  return State().lastOpenedUrl;
}

void Application::Quit() {
  State().quit = true;
}
bool Application::IsQuitRequested() {
  return State().quit;
}

}  // namespace engine
