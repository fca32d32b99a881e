/*
 * Answers questions about the Android device and package, and turns dictionaries into Java
 * objects. The Huawei check and the property lookup go through the Java device utility and fall
 * back to a default when a JavaException comes back. The Huawei answer and the local parameter
 * source share one static state, so replacing the source also drops the answer. Both dictionary
 * builders pass each value through Convert and differ only in which of its two names they use.
 */
#include "sdk/android/AndroidUtils.h"

#include <algorithm>
#include <cctype>

#include "engine/Application.h"
#include "framework/logging/Log.h"
#include "platform/Android.h"

namespace sdk::android {

using framework::logging::Log;

namespace {

// hmsOnlyValue means something only once hmsOnlyCached is true.
struct UtilsState {
  bool hmsOnlyCached = false;
  bool hmsOnlyValue = false;
  AndroidUtils::LocalParameterSource localParameters;
};

UtilsState& State() {
  static UtilsState state;
  return state;
}

// Called inside the try blocks of IsHmsOnly and GetProp, so a JavaException raised while fetching
// the instance also ends in their fallbacks.
platform::JavaRef NativeUtility() {
  return platform::Java::CallStatic(platform::kDeviceUtilsClass, "instance").AsObject();
}

// The sizes are compared first because std::equal reads as many characters of b as a has. The
// casts matter since std::tolower is undefined for negative char values.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The Java value of a dictionary entry: what put<Type> or the box takes. Null for nulls and for
// types Java has no box for here.
struct Converted {
  platform::JavaValue value;
  const char* bundlePut = nullptr;
  const char* box = nullptr;
};

// any_cast matches the exact type only, so a const char* or an unsigned integer falls through to
// the empty result and is skipped. A std::int32_t of 7 gives {7, "putInt", "java.lang.Integer"}.
Converted Convert(const std::any& value) {
  if (!value.has_value()) return {};
  if (auto* s = std::any_cast<std::string>(&value)) return {*s, "putString", "java.lang.String"};
  if (auto* b = std::any_cast<bool>(&value)) return {*b, "putBoolean", "java.lang.Boolean"};
  if (auto* i = std::any_cast<std::int32_t>(&value)) return {*i, "putInt", "java.lang.Integer"};
  if (auto* l = std::any_cast<std::int64_t>(&value)) return {*l, "putLong", "java.lang.Long"};
  if (auto* f = std::any_cast<float>(&value)) return {*f, "putFloat", "java.lang.Float"};
  if (auto* d = std::any_cast<double>(&value)) return {*d, "putDouble", "java.lang.Double"};
  return {};
}

}  // namespace

std::string_view ToString(AndroidUtils::Storefront storefront) {
  return storefront == AndroidUtils::Storefront::HuaweiAppGallery ? "HuaweiAppGallery" : "GooglePlayStore";
}

bool AndroidUtils::IsHmsOnly() {
  auto& s = State();
  if (s.hmsOnlyCached) return s.hmsOnlyValue;
  bool native = false;
  try {
    native = NativeUtility()->Call("IsHmsOnly").AsBool();
  } catch (const platform::JavaException& e) {
    Log::WarningFormat(
        "AndroidUtils.IsHmsOnly: the device utility cannot answer ({0}); assuming Google services.",
        e.what());
  }
  // Calling an empty std::function would throw, so the source is tested first. The switch is read
  // even after the device utility failed.
  const bool forced = s.localParameters && EqualsNoCase(s.localParameters(ForceHmsKey), "true");
  s.hmsOnlyValue = native || forced;
  s.hmsOnlyCached = true;
  return s.hmsOnlyValue;
}

AndroidUtils::Storefront AndroidUtils::GetCurrentStorefront() {
  return engine::Application::Identifier().ends_with(".huawei") ? Storefront::HuaweiAppGallery
                                                                : Storefront::GooglePlayStore;
}

std::string AndroidUtils::GetProp(const std::string& key) {
  try {
    return NativeUtility()->Call("GetAndroidSystemProperty", {key}).AsString();
  } catch (const platform::JavaException& e) {
    Log::WarningFormat("AndroidUtils.GetProp('{0}'): {1}", key, e.what());
    return {};
  }
}

platform::JavaRef AndroidUtils::CreateAndroidBundleFromDictionary(const Dictionary& dictionary) {
  platform::JavaRef bundle = platform::Java::New("android.os.Bundle");
  for (const auto& [key, value] : dictionary) {
    Converted c = Convert(value);
    if (!c.bundlePut) continue;
    bundle->Call(c.bundlePut, {key, c.value});
  }
  return bundle;
}

platform::JavaRef AndroidUtils::CreateJavaMapFromDictionary(const Dictionary& dictionary) {
  platform::JavaRef map = platform::Java::New("java.util.HashMap");
  for (const auto& [key, value] : dictionary) {
    Converted c = Convert(value);
    if (!c.box) {
      if (value.has_value())
        Log::WarningFormat("AndroidUtils.CreateJavaMapFromDictionary skips '{0}': no Java type for {1}.", key,
                           value.type().name());
      continue;
    }
    platform::JavaRef javaKey = platform::Java::New("java.lang.String", {key});
    platform::JavaRef javaValue = platform::Java::New(c.box, {c.value});
    // HashMap.put replaces, so of two entries with the same key the later one stays.
    map->Call("put", {platform::JavaValue(javaKey), platform::JavaValue(javaValue)});
  }
  return map;
}

void AndroidUtils::SetLocalParameterSource(LocalParameterSource source) {
  // The reset has to come before the assignment, or it would wipe the new source.
  State() = UtilsState{};
  State().localParameters = std::move(source);
}

}  // namespace sdk::android
