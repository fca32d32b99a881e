#pragma once
// The framework services the facade forwards crash reporting and messaging to, looked up through
// the service registry on every call. Their Android forms pass each call one to one to the
// publisher's wrappers. Main thread only.
#include <exception>
#include <string>
#include <string_view>

#include "engine/Event.h"
#include "framework/core/CoreService.h"

namespace sdk {

class IFirebaseCrashlyticsService {
 public:
  static constexpr std::string_view TypeName = "sdk.IFirebaseCrashlyticsService";
  virtual ~IFirebaseCrashlyticsService() = default;
  virtual void SetCustomKey(const std::string& key, const std::string& value) = 0;
  virtual void SetCustomKey(const std::string& key, int value) = 0;
  virtual void SetCustomKey(const std::string& key, float value) = 0;
  virtual void SetCustomKey(const std::string& key, bool value) = 0;
  virtual void LogMessage(const std::string& message) = 0;
  virtual void SetUserId(const std::string& id) = 0;
  virtual void LogException(const std::exception& exception) = 0;
  virtual void SetCrashlyticsCollectionEnabled(bool enabled) = 0;
};

class IFirebaseMessagingService {
 public:
  static constexpr std::string_view TypeName = "sdk.IFirebaseMessagingService";
  virtual ~IFirebaseMessagingService() = default;
  // Empty until the device has given one.
  virtual std::string PushToken() const = 0;
  engine::Event<const std::string&> TokenReceived;
};

// The Android forms: each call goes to the wrapper class of the same role.
class FirebaseCrashlyticsService final : public framework::core::CoreService,
                                         public IFirebaseCrashlyticsService {
 public:
  static constexpr std::string_view TypeName = "sdk.FirebaseCrashlyticsService";
  static constexpr const char* WrapperClass = "com.tarvolo.sdk.firebase.crashlytics.Crashlytics";
  void SetCustomKey(const std::string& key, const std::string& value) override;
  void SetCustomKey(const std::string& key, int value) override;
  void SetCustomKey(const std::string& key, float value) override;
  void SetCustomKey(const std::string& key, bool value) override;
  void LogMessage(const std::string& message) override;
  void SetUserId(const std::string& id) override;
  void LogException(const std::exception& exception) override;
  void SetCrashlyticsCollectionEnabled(bool enabled) override;
};

class FirebaseMessagingService final : public framework::core::CoreService, public IFirebaseMessagingService {
 public:
  static constexpr std::string_view TypeName = "sdk.FirebaseMessagingService";
  static constexpr const char* WrapperClass = "com.tarvolo.sdk.firebase.messaging.Messaging";
  std::string PushToken() const override;
};

}  // namespace sdk
