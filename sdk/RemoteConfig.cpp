#include "sdk/RemoteConfig.h"

#include <nlohmann/json.hpp>
#include <set>

#include "engine/BoundedInput.h"
#include "framework/logging/Log.h"
#include "sdk/android/AndroidUtils.h"

namespace sdk {

using framework::logging::Log;

bool FirebaseRemoteConfig::FirebaseConfigInitialized() {
  auto* self = Instance();
  return self && self->initialized_;
}

bool FirebaseRemoteConfig::FirebaseConfigReady() {
  auto* self = Instance();
  return self && self->ready_;
}

bool FirebaseRemoteConfig::FirebaseConfigFetched() {
  auto* self = Instance();
  return self && self->fetched_;
}

std::string_view FirebaseRemoteConfig::LastFailure() {
  auto* self = Instance();
  return self ? std::string_view(self->lastFailure_) : std::string_view();
}

void FirebaseRemoteConfig::Initialize() {
  if (auto* self = Instance()) {
    self->initialized_ = true;
    self->InitializeWrapper(MinimumFetchIntervalSeconds);
  }
}

void FirebaseRemoteConfig::FetchFirebaseRemoteConfig() {
  if (auto* self = Instance()) self->FetchRemote();
}

// Returns a copy. A missing component, a missing key and a JSON null all read as an empty string,
// so a caller cannot tell them apart.
std::string FirebaseRemoteConfig::GetValueForKey(std::string_view key) {
  auto* self = Instance();
  if (!self) return {};
  auto it = self->remoteConfigs_.find(key);
  return it == self->remoteConfigs_.end() ? std::string() : it->second;
}

const char* FirebaseRemoteConfig::DeviceWrapperClass() {
  return android::AndroidUtils::IsHmsOnly() ? HmsWrapperClass : WrapperClass;
}

const ConfigurationValues* FirebaseRemoteConfig::Values() {
  auto* self = Instance();
  return self && self->ready_ ? &self->remoteConfigs_ : nullptr;
}

void FirebaseRemoteConfig::InitializeWrapper(int minimumFetchInterval) {
  // Without the wrapper no fetch could ever end; a facade waiting for the first fetch would never
  // start its adverts, so a missing one counts as a failed fetch.
  const char* wrapperClass = DeviceWrapperClass();
  try {
    remoteConfigJava_ = platform::Java::CallStatic(wrapperClass, "getInstance").AsObject();
    if (!remoteConfigJava_) throw platform::JavaException("java.lang.NullPointerException", "getInstance");
    remoteConfigJava_->Call("initialize", {static_cast<std::int32_t>(minimumFetchInterval)});
  } catch (const platform::JavaException& e) {
    Log::ErrorFormat("Firebase Remote Config failed to load {0} class", wrapperClass);
    Log::Error(e.what());
    remoteConfigJava_.reset();
    FetchFailed("the wrapper class is missing");
  }
}

void FirebaseRemoteConfig::FetchRemote() {
  if (!remoteConfigJava_) return;
  try {
    remoteConfigJava_->Call("fetch");
  } catch (const platform::JavaException& e) {
    Log::Error(std::string("Firebase Remote Config fetch failed: ") + e.what());
    FetchFailed("the wrapper's fetch threw");
  }
}

void FirebaseRemoteConfig::OnFetchSucceeded() {
  if (!remoteConfigJava_) return FetchFailed();
  try {
    platform::JavaRef list = remoteConfigJava_->Call("getRemoteConfigs").AsObject();
    if (!list) throw platform::JavaException("java.lang.NullPointerException", "getRemoteConfigs");
    const int n = list->Call("size").AsInt();
    ConfigurationValues values;
    for (int i = 0; i < n; ++i) {
      platform::JavaRef item = list->Call("get", {static_cast<std::int32_t>(i)}).AsObject();
      if (!item) continue;
      std::string key = item->Get("key").AsString();
      if (values.count(key))
        Log::Warning("Firebase Remote Config: the wrapper repeats the key '" + key + "'");
      values.insert_or_assign(std::move(key), item->Get("value").AsString());
    }
    remoteConfigs_ = std::move(values);
  } catch (const platform::JavaException& e) {
    Log::Error(std::string("Firebase Remote Config values could not be read: ") + e.what());
    return FetchFailed("the values could not be read");
  }
  FetchSucceeded();
}

namespace {

// A fetched configuration is a few hundred bytes; one far larger is no configuration.
constexpr std::size_t kMaxJsonBytes = 1u << 20;

// The keys of the outermost object of `text` that appear more than once, in the order they repeat.
// Only keys are looked at, so nothing of the values is built (the text has passed the flat reader).
std::string RepeatedKeys(std::string_view text) {
  std::set<std::string> seen;
  std::string repeated;
  auto callback = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    if (depth == 1 && event == nlohmann::json::parse_event_t::key) {
      const std::string key = parsed.get<std::string>();
      if (!seen.insert(key).second) repeated += (repeated.empty() ? "" : ", ") + key;
    }
    return depth == 0;
  };
  [[maybe_unused]] const auto root = nlohmann::json::parse(text, callback, false);
  return repeated;
}

}  // namespace

engine::Result<ConfigurationValues> FirebaseRemoteConfig::ParseJson(std::string_view text,
                                                                    std::string* duplicates) {
  // Bounded in size and flat: a value nested inside another (100,000 levels made every start
  // overflow the stack when its text form was written) refuses the whole configuration.
  auto parsed = engine::ParseFlatJson(text, kMaxJsonBytes);
  if (!parsed) return engine::Fail(parsed.Reason());
  const nlohmann::json& root = *parsed;
  if (!root.is_object()) return engine::Fail("the JSON is not an object");
  if (duplicates) *duplicates = RepeatedKeys(text);
  ConfigurationValues values;
  for (auto& [key, value] : root.items()) {
    std::string textForm;
    switch (value.type()) {
      case nlohmann::json::value_t::string:
        textForm = value.get<std::string>();
        break;
      case nlohmann::json::value_t::boolean:
        textForm = value.get<bool>() ? "True" : "False";
        break;
      case nlohmann::json::value_t::null:
        break;
      default:
        textForm = value.dump();
    }
    values.insert_or_assign(key, std::move(textForm));
  }
  return values;
}

void FirebaseRemoteConfig::ConfigJsonReceiver(const std::string& json) {
  if (json.empty()) return FetchSucceeded();
  std::string duplicates;
  auto values = ParseJson(json, &duplicates);
  if (!values) {
    // Keep what we had: a damaged answer must not wipe a good configuration.
    Log::Error("Firebase Remote Config: the fetched configuration is unusable (" + values.Reason() +
               "); the previous values stay");
    return FetchFailed("the fetched configuration is unusable: " + values.Reason());
  }
  if (!duplicates.empty())
    Log::Warning(
        "Firebase Remote Config: repeated keys in the fetched configuration (the last one counts): " +
        duplicates);
  remoteConfigs_ = std::move(*values);
  FetchSucceeded();
}

void FirebaseRemoteConfig::FetchSucceeded() {
  // The flags, like the values before them, are set ahead of the event because listeners may read
  // them at once.
  ready_ = true;
  fetched_ = true;
  FirebaseRemoteConfigFetchedSuccessfulEvent.Invoke();
}

void FirebaseRemoteConfig::FetchFailed(std::string_view why) {
  fetched_ = true;
  lastFailure_.assign(why.empty() ? std::string_view("the fetch failed") : why);
  FirebaseRemoteConfigFetchedFailEvent.Invoke();
}

void FirebaseRemoteConfig::OnNativeMessage(std::string_view method, const std::string& argument) {
  if (method == "OnInitializeSucceeded" || method == "ConfigInitialized") {
    OnInitializeSucceeded();
  } else if (method == "OnInitializeFailed" || method == "ConfigLoadFailed" || method == "OnFetchFailed") {
    // The wrapper may say why (the stand-in gives the answer's status).
    FetchFailed(argument);
  } else if (method == "OnFetchSucceeded") {
    OnFetchSucceeded();
  } else if (method == "ConfigJsonReceiver") {
    ConfigJsonReceiver(argument);
  }
}

}  // namespace sdk
