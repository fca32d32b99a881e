#pragma once
// Calls into the Android side by Java name, as the engine's Android bridge makes them:
//
//   platform::Java::CallStatic("com.tarvolo.privacy.PrivacyPopup", "ConfigureTosAndPrivacyPolicyPopup",
//   {true}); platform::JavaRef bundle = platform::Java::New("android.os.Bundle"); bundle->Call("putString",
//   {"level", "12"}); std::string language = platform::Java::CallStatic("java.util.Locale",
//   "getDefault").AsObject()
//                              ->Call("getLanguage").AsString();
//
// Each Java class is a JavaClass in the registry: a name, static methods, static fields and an
// optional constructor, all C++ stand-ins. A class that is not registered fails the way the
// Android side does, with a JavaException ("java.lang.ClassNotFoundException: <name>"); an unknown
// method with "java.lang.NoSuchMethodError", a wrong argument or result type with
// "java.lang.ClassCastException". Callers that must survive a missing class catch JavaException.
//
// Every call through this facade is written to the device log (DeviceLog.h), except calls on the
// plain data classes (boxes, Bundle, HashMap, Intent), which only carry values: their contents
// appear in the log wherever they are passed to a real call.
//
// Main thread only, like the engine's bridge.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

class JavaObject;
using JavaRef = std::shared_ptr<JavaObject>;

// The failure of a call on the Android side. `JavaClassName()` is the Java exception class.
class JavaException : public std::runtime_error {
 public:
  JavaException(std::string javaClass, const std::string& detail);
  const std::string& JavaClassName() const { return javaClass_; }

 private:
  std::string javaClass_;
};

// One Java value: null, a primitive, a string or an object reference.
class JavaValue {
 public:
  JavaValue() = default;
  JavaValue(std::nullptr_t) {}                               // NOLINT: a Java null
  JavaValue(bool v) : value_(v) {}                           // NOLINT
  JavaValue(std::int32_t v) : value_(v) {}                   // NOLINT
  JavaValue(std::int64_t v) : value_(v) {}                   // NOLINT
  JavaValue(float v) : value_(v) {}                          // NOLINT
  JavaValue(double v) : value_(v) {}                         // NOLINT
  JavaValue(const char* v) : value_(std::string(v)) {}       // NOLINT
  JavaValue(std::string v) : value_(std::move(v)) {}         // NOLINT
  JavaValue(std::string_view v) : value_(std::string(v)) {}  // NOLINT
  JavaValue(JavaRef v) {                                     // NOLINT
    if (v) value_ = std::move(v);
  }

  // Makes this value the text, into the string it already holds when it holds one: a caller that
  // keeps a value for a call it repeats reuses that string's storage.
  void AssignString(std::string_view v) {
    if (auto* text = std::get_if<std::string>(&value_))
      text->assign(v);
    else
      value_ = std::string(v);
  }

  bool IsNull() const { return std::holds_alternative<std::monostate>(value_); }
  bool IsBool() const { return std::holds_alternative<bool>(value_); }
  bool IsInt() const { return std::holds_alternative<std::int32_t>(value_); }
  bool IsLong() const { return std::holds_alternative<std::int64_t>(value_); }
  bool IsFloat() const { return std::holds_alternative<float>(value_); }
  bool IsDouble() const { return std::holds_alternative<double>(value_); }
  bool IsString() const { return std::holds_alternative<std::string>(value_); }
  bool IsObject() const { return std::holds_alternative<JavaRef>(value_); }

  // The value as that type; a JavaException (ClassCastException) when it is another. AsObject of
  // null answers null, as a Java reference would.
  bool AsBool() const;
  std::int32_t AsInt() const;
  std::int64_t AsLong() const;
  float AsFloat() const;
  double AsDouble() const;
  const std::string& AsString() const;
  JavaRef AsObject() const;

  // Java's name for the value's type ("int", "java.lang.String", "android.os.Bundle", "null").
  std::string TypeName() const;
  // The value for the device log: JSON primitives, objects as Describe() gives them.
  nlohmann::ordered_json ToJson() const;

  bool operator==(const JavaValue& other) const;

 private:
  std::variant<std::monostate, bool, std::int32_t, std::int64_t, float, double, std::string, JavaRef> value_;
};

using JavaArgs = std::span<const JavaValue>;
using JavaMethod = std::function<JavaValue(JavaArgs)>;

// An instance on the Android side. Stand-ins either fill the method table or override Invoke.
class JavaObject : public std::enable_shared_from_this<JavaObject> {
 public:
  explicit JavaObject(std::string className) : className_(std::move(className)) {}
  virtual ~JavaObject() = default;

  const std::string& ClassName() const { return className_; }

  // Calls an instance method; logged unless the class is a plain data class.
  JavaValue Call(std::string_view method, std::initializer_list<JavaValue> args = {});
  JavaValue Call(std::string_view method, JavaArgs args);
  // Reads a public field (DisplayMetrics.widthPixels, ...).
  JavaValue Get(std::string_view field) const;

  // Adds an instance method or field (stand-ins building objects from parts).
  JavaObject& Method(std::string name, JavaMethod method);
  JavaObject& Field(std::string name, JavaValue value);

  // What the device log shows for this object: {"class": ...} plus the stand-in's own content.
  virtual nlohmann::ordered_json Describe() const;

 protected:
  // The call without logging. The default looks the method up in the table.
  virtual JavaValue Invoke(std::string_view method, JavaArgs args);

 private:
  std::string className_;
  std::map<std::string, JavaMethod, std::less<>> methods_;
  std::map<std::string, JavaValue, std::less<>> fields_;
};

// A Java class as the registry knows it.
class JavaClass {
 public:
  using Constructor = std::function<JavaRef(JavaArgs)>;

  explicit JavaClass(std::string name) : name_(std::move(name)) {}

  JavaClass& Static(std::string method, JavaMethod body);
  JavaClass& StaticField(std::string field, JavaValue value);
  JavaClass& Constructs(Constructor constructor);
  // Values only: calls on instances are not logged (boxes, Bundle, HashMap, Intent).
  JavaClass& DataOnly();

  const std::string& Name() const { return name_; }
  bool IsDataOnly() const { return dataOnly_; }

 private:
  friend class Java;
  std::string name_;
  std::map<std::string, JavaMethod, std::less<>> statics_;
  std::map<std::string, JavaValue, std::less<>> staticFields_;
  Constructor constructor_;
  bool dataOnly_ = false;
};

class Java {
 public:
  // Adds (or replaces) a class. Stand-ins register theirs from Device::Install and from their own
  // Install functions, called by the composition root.
  static void Register(JavaClass javaClass);
  // Removes a class, so "class missing" paths can be exercised.
  static void Unregister(std::string_view name);
  static bool HasClass(std::string_view name);
  // Forgets every class (device tear-down).
  static void Clear();

  static JavaValue CallStatic(std::string_view className, std::string_view method,
                              std::initializer_list<JavaValue> args = {});
  static JavaValue CallStatic(std::string_view className, std::string_view method, JavaArgs args);
  static JavaValue GetStatic(std::string_view className, std::string_view field);
  static JavaRef New(std::string_view className, std::initializer_list<JavaValue> args = {});
  static JavaRef New(std::string_view className, JavaArgs args);

  // Whether calls on instances of this class are logged.
  static bool IsLogged(std::string_view className);
};

// Argument helpers for stand-ins: the argument at `index` as a type, with Java's failures.
void ExpectArgCount(JavaArgs args, std::size_t count, std::string_view method);

}  // namespace platform
