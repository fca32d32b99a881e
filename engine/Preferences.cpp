// Placeholder in-memory store; replaced by the durable implementation.
#include "engine/Preferences.h"

#include <map>
#include <variant>

namespace engine {
namespace {
using Value = std::variant<int, float, std::string>;
std::map<std::string, Value, std::less<>>& Store() {
  static std::map<std::string, Value, std::less<>> s;
  return s;
}
template <class T>
T Get(std::string_view key, T fallback) {
  auto it = Store().find(key);
  if (it == Store().end()) return fallback;
  if (auto* v = std::get_if<T>(&it->second)) return *v;
  return fallback;
}
}  // namespace

int PlayerPrefs::GetInt(std::string_view key, int d) { return Get<int>(key, d); }
float PlayerPrefs::GetFloat(std::string_view key, float d) { return Get<float>(key, d); }
std::string PlayerPrefs::GetString(std::string_view key, std::string_view d) { return Get<std::string>(key, std::string(d)); }
void PlayerPrefs::SetInt(std::string_view key, int v) { Store()[std::string(key)] = v; }
void PlayerPrefs::SetFloat(std::string_view key, float v) { Store()[std::string(key)] = v; }
void PlayerPrefs::SetString(std::string_view key, std::string_view v) { Store()[std::string(key)] = std::string(v); }
bool PlayerPrefs::HasKey(std::string_view key) { return Store().find(key) != Store().end(); }
void PlayerPrefs::DeleteKey(std::string_view key) {
  if (auto it = Store().find(key); it != Store().end()) Store().erase(it);
}
void PlayerPrefs::DeleteAll() { Store().clear(); }
void PlayerPrefs::Save() {}
void PlayerPrefs::Close() { Store().clear(); }

}  // namespace engine
