/*
 * Keeps the registry of Java classes and runs calls on them by name. Register stores a JavaClass;
 * CallStatic, GetStatic and New find it there by its full Java name, and New returns objects whose
 * instance methods are reached through JavaObject::Call. Static calls, constructions and instance
 * calls pass through Logged, which writes the entry for the device log, while field reads go
 * straight to their tables. Arguments and results travel as JavaValue, whose As methods reject a
 * wrong type with a JavaException. The registry is one process-wide map, and the calling functions
 * assert the main thread.
 */
#include "platform/Java.h"

#include <nlohmann/json.hpp>

#include "engine/MainThread.h"
#include "platform/DeviceLog.h"

namespace platform {

namespace {

// The map is created on first use, so a class can be registered however early the program does it.
// std::less<> lets find take a string_view without building a std::string for each lookup.
std::map<std::string, JavaClass, std::less<>>& Classes() {
  static std::map<std::string, JavaClass, std::less<>> classes;
  return classes;
}

nlohmann::ordered_json ArgsJson(JavaArgs args) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& a : args)
    out.push_back(a.ToJson());
  return out;
}

// Being noreturn, it lets the As methods end in this call without a return value after it.
[[noreturn]] void CastFailure(const JavaValue& value, std::string_view wanted) {
  throw JavaException("java.lang.ClassCastException",
                      value.TypeName() + " cannot be cast to " + std::string(wanted));
}

// Runs a call and writes it to the device log with its result, or its failure. The entry is built
// only for logged classes, and only while the device log records.
template <class MakeEntry, class F>
JavaValue Logged(bool logged, MakeEntry&& makeEntry, F&& call) {
  if (!logged || !DeviceLog::Recording()) return call();
  // The arguments are turned into JSON before the call, so the entry shows them as they were
  // passed even if the call changes an object among them. The entry is recorded only after the
  // call ends, so a logged call made inside this one is recorded first.
  nlohmann::ordered_json entry = makeEntry();
  try {
    JavaValue result = call();
    if (!result.IsNull()) entry["result"] = result.ToJson();
    DeviceLog::Record(std::move(entry));
    return result;
  } catch (const JavaException& e) {
    // Replaces the kind "call" or "new" in the same entry, so a failed call leaves one entry with
    // its arguments and the exception text. Exceptions of other types pass through without an
    // entry.
    entry["kind"] = "error";
    entry["exception"] = e.what();
    DeviceLog::Record(std::move(entry));
    throw;
  }
}

const JavaClass& FindClass(std::string_view name) {
  auto it = Classes().find(name);
  if (it == Classes().end()) throw JavaException("java.lang.ClassNotFoundException", std::string(name));
  return it->second;
}

}  // namespace

// The base class is built first and reads javaClass; only then is the string moved into
// javaClass_.
JavaException::JavaException(std::string javaClass, const std::string& detail)
    : std::runtime_error(javaClass + ": " + detail), javaClass_(std::move(javaClass)) {}

// --- JavaValue

bool JavaValue::AsBool() const {
  if (auto* v = std::get_if<bool>(&value_)) return *v;
  CastFailure(*this, "boolean");
}
// Nothing is narrowed or unboxed: a long 5 throws "java.lang.ClassCastException: long cannot be
// cast to int", and an Integer box is an object here, so it needs Unbox first.
std::int32_t JavaValue::AsInt() const {
  if (auto* v = std::get_if<std::int32_t>(&value_)) return *v;
  CastFailure(*this, "int");
}
std::int64_t JavaValue::AsLong() const {
  if (auto* v = std::get_if<std::int64_t>(&value_)) return *v;
  if (auto* v = std::get_if<std::int32_t>(&value_)) return *v;  // Java widens int to long
  CastFailure(*this, "long");
}
float JavaValue::AsFloat() const {
  if (auto* v = std::get_if<float>(&value_)) return *v;
  CastFailure(*this, "float");
}
double JavaValue::AsDouble() const {
  if (auto* v = std::get_if<double>(&value_)) return *v;
  if (auto* v = std::get_if<float>(&value_)) return *v;  // Java widens float to double
  CastFailure(*this, "double");
}
const std::string& JavaValue::AsString() const {
  if (auto* v = std::get_if<std::string>(&value_)) return *v;
  CastFailure(*this, "java.lang.String");
}
// A raw string is its own kind of value, not an object, so it throws here although Java would
// accept it as one.
JavaRef JavaValue::AsObject() const {
  if (IsNull()) return nullptr;
  if (auto* v = std::get_if<JavaRef>(&value_)) return *v;
  CastFailure(*this, "java.lang.Object");
}

// The JavaRef constructor stores a null pointer as monostate, so the last overload dereferences r
// without a check.
std::string JavaValue::TypeName() const {
  struct Visitor {
    std::string operator()(std::monostate) const { return "null"; }
    std::string operator()(bool) const { return "boolean"; }
    std::string operator()(std::int32_t) const { return "int"; }
    std::string operator()(std::int64_t) const { return "long"; }
    std::string operator()(float) const { return "float"; }
    std::string operator()(double) const { return "double"; }
    std::string operator()(const std::string&) const { return "java.lang.String"; }
    std::string operator()(const JavaRef& r) const { return r->ClassName(); }
  };
  return std::visit(Visitor{}, value_);
}

nlohmann::ordered_json JavaValue::ToJson() const {
  struct Visitor {
    nlohmann::ordered_json operator()(std::monostate) const { return nullptr; }
    nlohmann::ordered_json operator()(bool v) const { return v; }
    nlohmann::ordered_json operator()(std::int32_t v) const { return v; }
    nlohmann::ordered_json operator()(std::int64_t v) const { return v; }
    nlohmann::ordered_json operator()(float v) const { return v; }
    nlohmann::ordered_json operator()(double v) const { return v; }
    nlohmann::ordered_json operator()(const std::string& v) const { return v; }
    nlohmann::ordered_json operator()(const JavaRef& r) const { return r->Describe(); }
  };
  return std::visit(Visitor{}, value_);
}

// Type counts as well as content: int 1 differs from long 1. Two nulls are equal, and objects are
// equal only when they are the same instance.
bool JavaValue::operator==(const JavaValue& other) const {
  return value_ == other.value_;
}

// --- JavaObject

JavaValue JavaObject::Call(std::string_view method, std::initializer_list<JavaValue> args) {
  return Call(method, JavaArgs(args.begin(), args.size()));
}

// Whether to log is looked up by class name on each call, not stored in the object. The lookup of
// the method happens inside Logged, so an unknown name is recorded as an error too.
JavaValue JavaObject::Call(std::string_view method, JavaArgs args) {
  ENGINE_ASSERT_MAIN_THREAD();
  return Logged(
      Java::IsLogged(className_),
      [&] {
        return nlohmann::ordered_json{
            {"kind", "call"}, {"class", className_}, {"method", method}, {"args", ArgsJson(args)}};
      },
      [&] { return Invoke(method, args); });
}

JavaValue JavaObject::Get(std::string_view field) const {
  auto it = fields_.find(field);
  if (it == fields_.end())
    throw JavaException("java.lang.NoSuchFieldError", className_ + "." + std::string(field));
  return it->second;
}

JavaObject& JavaObject::Method(std::string name, JavaMethod method) {
  methods_[std::move(name)] = std::move(method);
  return *this;
}

JavaObject& JavaObject::Field(std::string name, JavaValue value) {
  fields_[std::move(name)] = std::move(value);
  return *this;
}

nlohmann::ordered_json JavaObject::Describe() const {
  return nlohmann::ordered_json{{"class", className_}};
}

// Overrides test their own method names first and come here for the rest, so methods added with
// Method() also work on derived objects.
JavaValue JavaObject::Invoke(std::string_view method, JavaArgs args) {
  auto it = methods_.find(method);
  if (it == methods_.end())
    throw JavaException("java.lang.NoSuchMethodError", className_ + "." + std::string(method));
  return it->second(args);
}

// --- JavaClass

JavaClass& JavaClass::Static(std::string method, JavaMethod body) {
  statics_[std::move(method)] = std::move(body);
  return *this;
}
JavaClass& JavaClass::StaticField(std::string field, JavaValue value) {
  staticFields_[std::move(field)] = std::move(value);
  return *this;
}
JavaClass& JavaClass::Constructs(Constructor constructor) {
  constructor_ = std::move(constructor);
  return *this;
}
JavaClass& JavaClass::DataOnly() {
  dataOnly_ = true;
  return *this;
}

// --- Java

void Java::Register(JavaClass javaClass) {
  std::string name = javaClass.Name();
  Classes().insert_or_assign(std::move(name), std::move(javaClass));
}

// An unknown name is ignored. Objects already made stay alive with their holders.
void Java::Unregister(std::string_view name) {
  if (auto it = Classes().find(name); it != Classes().end()) Classes().erase(it);
}

bool Java::HasClass(std::string_view name) {
  return Classes().find(name) != Classes().end();
}

void Java::Clear() {
  Classes().clear();
}

// An unregistered class counts as logged, so a call to a missing class still leaves an error
// entry.
bool Java::IsLogged(std::string_view className) {
  auto it = Classes().find(className);
  return it == Classes().end() || !it->second.IsDataOnly();
}

JavaValue Java::CallStatic(std::string_view className, std::string_view method,
                           std::initializer_list<JavaValue> args) {
  return CallStatic(className, method, JavaArgs(args.begin(), args.size()));
}

JavaValue Java::CallStatic(std::string_view className, std::string_view method, JavaArgs args) {
  ENGINE_ASSERT_MAIN_THREAD();
  auto entry = [&] {
    return nlohmann::ordered_json{
        {"kind", "call"}, {"class", className}, {"method", method}, {"args", ArgsJson(args)}};
  };
  return Logged(IsLogged(className), entry, [&]() -> JavaValue {
    const JavaClass& c = FindClass(className);
    auto it = c.statics_.find(method);
    if (it == c.statics_.end())
      throw JavaException("java.lang.NoSuchMethodError", std::string(className) + "." + std::string(method));
    // Copy the body: a stand-in may re-register its own class while it runs.
    JavaMethod body = it->second;
    return body(args);
  });
}

JavaValue Java::GetStatic(std::string_view className, std::string_view field) {
  ENGINE_ASSERT_MAIN_THREAD();
  const JavaClass& c = FindClass(className);
  auto it = c.staticFields_.find(field);
  if (it == c.staticFields_.end())
    throw JavaException("java.lang.NoSuchFieldError", std::string(className) + "." + std::string(field));
  return it->second;
}

JavaRef Java::New(std::string_view className, std::initializer_list<JavaValue> args) {
  return New(className, JavaArgs(args.begin(), args.size()));
}

JavaRef Java::New(std::string_view className, JavaArgs args) {
  ENGINE_ASSERT_MAIN_THREAD();
  auto entry = [&] {
    return nlohmann::ordered_json{{"kind", "new"}, {"class", className}, {"args", ArgsJson(args)}};
  };
  // The new object is wrapped in a JavaValue so that construction can share Logged; a constructor
  // that returns null comes out as a null JavaRef.
  JavaValue made = Logged(IsLogged(className), entry, [&]() -> JavaValue {
    const JavaClass& c = FindClass(className);
    if (!c.constructor_)
      throw JavaException("java.lang.NoSuchMethodError", std::string(className) + ".<init>");
    // Copied for the same reason as the body in CallStatic.
    JavaClass::Constructor make = c.constructor_;
    return JavaValue(make(args));
  });
  return made.AsObject();
}

// The count must match exactly: two arguments to a method of one give "Uri.parse takes 1
// arguments, got 2".
void ExpectArgCount(JavaArgs args, std::size_t count, std::string_view method) {
  if (args.size() != count)
    throw JavaException("java.lang.NoSuchMethodError", std::string(method) + " takes " +
                                                           std::to_string(count) + " arguments, got " +
                                                           std::to_string(args.size()));
}

}  // namespace platform
