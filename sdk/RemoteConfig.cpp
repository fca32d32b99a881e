#include "sdk/RemoteConfig.h"

#include <nlohmann/json.hpp>
#include <set>

#include "framework/logging/Log.h"
#include "sdk/android/AndroidUtils.h"

namespace sdk {

using framework::logging::Log;

void FirebaseRemoteConfig::ResetForTests() {
  initialized_ = ready_ = fetched_ = false;
  instance_ = nullptr;
  FirebaseRemoteConfigInitializedSuccessfulEvent.Clear();
  FirebaseRemoteConfigInitializedFailEvent.Clear();
  FirebaseRemoteConfigFetchedSuccessfulEvent.Clear();
  FirebaseRemoteConfigFetchedFailEvent.Clear();
}

void FirebaseRemoteConfig::Initialize() {
  initialized_ = true;
  if (auto* self = Instance()) self->InitializeWrapper(MinimumFetchIntervalSeconds);
}

void FirebaseRemoteConfig::FetchFirebaseRemoteConfig() {
  if (auto* self = Instance()) self->FetchRemote();
}

std::string FirebaseRemoteConfig::GetValueForKey(std::string_view key) {
  auto* self = Instance();
  if (!self) return {};
  auto it = self->remoteConfigs_.find(key);
  return it == self->remoteConfigs_.end() ? std::string() : it->second;
}

const char* FirebaseRemoteConfig::DeviceWrapperClass() {
  return android::AndroidUtils::IsHmsOnly() ? HmsWrapperClass : WrapperClass;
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
    FetchFailed();
  }
}

void FirebaseRemoteConfig::FetchRemote() {
  if (!remoteConfigJava_) return;
  try {
    remoteConfigJava_->Call("fetch");
  } catch (const platform::JavaException& e) {
    Log::Error(std::string("Firebase Remote Config fetch failed: ") + e.what());
    FetchFailed();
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
    return FetchFailed();
  }
  FetchSucceeded();
}

engine::Result<ConfigurationValues> FirebaseRemoteConfig::ParseJson(std::string_view text,
                                                                    std::string* duplicates) {
  std::set<std::string> seen;
  std::string repeated;
  auto callback = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    if (depth == 1 && event == nlohmann::json::parse_event_t::key) {
      const std::string key = parsed.get<std::string>();
      if (!seen.insert(key).second) repeated += (repeated.empty() ? "" : ", ") + key;
    }
    return true;
  };
  nlohmann::json root = nlohmann::json::parse(text, callback, false);
  if (root.is_discarded()) return engine::Fail("the text is not JSON");
  if (!root.is_object()) return engine::Fail("the JSON is not an object");
  if (duplicates) *duplicates = repeated;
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
    return FetchFailed();
  }
  if (!duplicates.empty())
    Log::Warning(
        "Firebase Remote Config: repeated keys in the fetched configuration (the last one counts): " +
        duplicates);
  remoteConfigs_ = std::move(*values);
  FetchSucceeded();
}

void FirebaseRemoteConfig::FetchSucceeded() {
  ready_ = true;
  fetched_ = true;
  FirebaseRemoteConfigFetchedSuccessfulEvent.Invoke();
}

void FirebaseRemoteConfig::FetchFailed() {
  fetched_ = true;
  FirebaseRemoteConfigFetchedFailEvent.Invoke();
}

void FirebaseRemoteConfig::OnNativeMessage(std::string_view method, const std::string& argument) {
  if (method == "OnInitializeSucceeded" || method == "ConfigInitialized") {
    OnInitializeSucceeded();
  } else if (method == "OnInitializeFailed" || method == "ConfigLoadFailed" || method == "OnFetchFailed") {
    FetchFailed();
  } else if (method == "OnFetchSucceeded") {
    OnFetchSucceeded();
  } else if (method == "ConfigJsonReceiver") {
    ConfigJsonReceiver(argument);
  }
}

}  // namespace sdk
