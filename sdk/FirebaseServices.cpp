/*
 * Passes crash reporting and messaging calls to static methods of the Java wrapper classes. Each
 * method packs its arguments and goes through Forward, which turns a Java exception into a
 * warning, so a failing wrapper does not disturb the game code that called it.
 */
#include "sdk/FirebaseServices.h"

#include "framework/logging/Log.h"
#include "platform/Java.h"

namespace sdk {

using framework::logging::Log;

namespace {
// On a Java exception the result is an empty value, so a caller that needs an answer has to check
// its type first.
platform::JavaValue Forward(const char* wrapper, std::string_view method,
                            std::initializer_list<platform::JavaValue> args) {
  try {
    return platform::Java::CallStatic(wrapper, method, args);
  } catch (const platform::JavaException& e) {
    Log::Warning(std::string("Firebase wrapper call failed: ") + e.what());
    return {};
  }
}
}  // namespace

void FirebaseCrashlyticsService::SetCustomKey(const std::string& key, const std::string& value) {
  Forward(WrapperClass, "setCustomKey", {key, value});
}
void FirebaseCrashlyticsService::SetCustomKey(const std::string& key, int value) {
  Forward(WrapperClass, "setCustomKey", {key, static_cast<std::int32_t>(value)});
}
void FirebaseCrashlyticsService::SetCustomKey(const std::string& key, float value) {
  Forward(WrapperClass, "setCustomKey", {key, value});
}
void FirebaseCrashlyticsService::SetCustomKey(const std::string& key, bool value) {
  Forward(WrapperClass, "setCustomKey", {key, value});
}
void FirebaseCrashlyticsService::LogMessage(const std::string& message) {
  Forward(WrapperClass, "log", {message});
}
void FirebaseCrashlyticsService::SetUserId(const std::string& id) {
  Forward(WrapperClass, "setUserId", {id});
}
void FirebaseCrashlyticsService::LogException(const std::exception& exception) {
  // Only the text of what() crosses to Java; the C++ type of the exception is not passed.
  Forward(WrapperClass, "recordException", {std::string(exception.what())});
}
void FirebaseCrashlyticsService::SetCrashlyticsCollectionEnabled(bool enabled) {
  Forward(WrapperClass, "setCrashlyticsCollectionEnabled", {enabled});
}

std::string FirebaseMessagingService::PushToken() const {
  platform::JavaValue token = Forward(WrapperClass, "getToken", {});
  // A failed call and an answer that is not a string both give an empty token. Nothing is cached,
  // so a later call can succeed.
  return token.IsString() ? token.AsString() : std::string();
}

}  // namespace sdk
