#include "engine/Application.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/Debug.h"
#include "engine/Runtime.h"

namespace engine {
namespace {
struct AppState {
  std::filesystem::path dataPath = std::filesystem::temp_directory_path() / "roadside";
  std::filesystem::path resourcesPath;
  std::string identifier = "com.roadside.game";
  std::string version = "1.0.0";
  int targetFrameRate = -1;
  bool paused = false;
  bool quit = false;
  std::string lastOpenedUrl;
  std::optional<std::string> language;
};
AppState& State() {
  static AppState s;
  return s;
}
}  // namespace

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
  for (const auto& part : rel)
    if (part == "..") return std::nullopt;
  std::ifstream in(State().resourcesPath / rel, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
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

int Application::TargetFrameRate() {
  return State().targetFrameRate;
}
void Application::SetTargetFrameRate(int fps) {
  State().targetFrameRate = fps;
}

void Application::SetPaused(bool paused) {
  if (State().paused == paused) return;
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

std::string Application::SystemLanguage() {
  if (State().language) return *State().language;
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string text(value);
    // "de_DE.UTF-8:en" → "de_DE"
    text = text.substr(0, text.find_first_of(":.@"));
    if (!text.empty() && text != "C" && text != "POSIX") return text;
  }
  return "en";
}

void Application::SetSystemLanguage(std::optional<std::string> language) {
  State().language = std::move(language);
}

void Application::Quit() {
  State().quit = true;
}
bool Application::IsQuitRequested() {
  return State().quit;
}

}  // namespace engine
