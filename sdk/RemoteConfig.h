#pragma once
// FirebaseRemoteConfig: the remote configuration as a flat dictionary of string keys and values,
// brought in by the publisher's Android wrapper class and announced by events when a fetch ends.
// The facade starts it once the analytics consent is answered and fetches again on every return
// from the background. A key the fetched configuration lacks reads as "".
//
// The wrapper answers by calling methods by name on the scene object "FirebaseRemoteConfig" (this
// component's object), through the engine's native bridge. On a device with Huawei services only the
// wrapper is the one of Huawei's remote configuration (HmsWrapperClass), so such a device gets the
// same served values. What a run fetched lives on that object and ends with it: before the facade
// makes it, and after, every value reads "" and nothing is initialised, ready or fetched. Main
// thread only.
#include <string>
#include <string_view>

#include "engine/Event.h"
#include "engine/GameObject.h"
#include "engine/Result.h"
#include "platform/Java.h"
#include "sdk/LocalConfiguration.h"

namespace sdk {

class FirebaseRemoteConfig final : public engine::Component {
 public:
  static constexpr const char* ObjectName = "FirebaseRemoteConfig";
  static constexpr const char* WrapperClass =
      "com.tarvolo.sdk.firebaseremoteconfig.NativeFirebaseRemoteConfig";
  // On a device with Huawei services only, Google's service cannot answer: the publisher's wrapper of
  // Huawei's remote configuration takes its place, with the same calls and callbacks.
  static constexpr const char* HmsWrapperClass =
      "com.tarvolo.sdk.agconnectremoteconfig.NativeAGConnectRemoteConfig";
  // The wrapper of this device (AndroidUtils::IsHmsOnly).
  static const char* DeviceWrapperClass();
  static constexpr int MinimumFetchIntervalSeconds = 3600;

  static bool FirebaseConfigInitialized();
  static bool FirebaseConfigReady();
  static bool FirebaseConfigFetched();
  static FirebaseRemoteConfig* Instance() { return instance_.Get(); }
  // What the last failed fetch said ("HTTP 500", "no wrapper class"); "" when none failed.
  static std::string_view LastFailure();
  // The fetched values (null before the first successful fetch), for the inspector.
  static const ConfigurationValues* Values();

  static inline engine::Event<> FirebaseRemoteConfigInitializedSuccessfulEvent;
  static inline engine::Event<> FirebaseRemoteConfigInitializedFailEvent;
  static inline engine::Event<> FirebaseRemoteConfigFetchedSuccessfulEvent;
  static inline engine::Event<> FirebaseRemoteConfigFetchedFailEvent;

  static void Initialize();
  static void FetchFirebaseRemoteConfig();
  void FetchRemoteConfig() { FetchRemote(); }
  static std::string GetValueForKey(std::string_view key);

  // The wrapper's callbacks (also reachable by name through OnNativeMessage).
  void OnInitializeSucceeded() { FirebaseRemoteConfigInitializedSuccessfulEvent.Invoke(); }
  void OnInitializeFailed() { FetchFailed(); }
  void OnFetchFailed() { FetchFailed(); }
  void OnFetchSucceeded();
  void ConfigJsonReceiver(const std::string& json);
  void OnNativeMessage(std::string_view method, const std::string& argument) override;

  // Parses remote JSON into values: the members' text forms ("5", "True", strings as they are).
  // A repeated key is reported in `duplicates` and the last one wins. Fails when the text is not a
  // JSON object of plain values (a list or an object as a value is refused, naming its key) within
  // 1 MiB.
  static engine::Result<ConfigurationValues> ParseJson(std::string_view json,
                                                       std::string* duplicates = nullptr);

 protected:
  void Awake() override { instance_ = this; }

 private:
  void InitializeWrapper(int minimumFetchInterval);
  void FetchRemote();
  void FetchSucceeded();
  void FetchFailed(std::string_view why = {});

  platform::JavaRef remoteConfigJava_;
  ConfigurationValues remoteConfigs_;

  bool initialized_ = false, ready_ = false, fetched_ = false;
  std::string lastFailure_;
  static inline engine::Weak<FirebaseRemoteConfig> instance_;
};

}  // namespace sdk
