/*
 * Implements the Java classes that only carry values, and registers them as data-only so that
 * calls on them stay out of the device log. Java::New runs a constructor registered in
 * InstallJavaTypes, and later calls arrive in the object's Invoke, which compares method names and
 * leaves unknown ones to JavaObject::Invoke. Describe gives the contents when such an object is
 * passed to a logged call. Map keys and box comparisons go through Unbox, so a raw value and a box
 * holding it are interchangeable there.
 */
#include "platform/JavaTypes.h"

#include <nlohmann/json.hpp>

namespace platform {

namespace {

// Only a missing argument is an error; further ones are ignored. The reference points into the
// caller's arguments and must not outlive the call.
const JavaValue& Arg(JavaArgs args, std::size_t index, std::string_view method) {
  if (index >= args.size())
    throw JavaException("java.lang.NoSuchMethodError",
                        std::string(method) + ": missing argument " + std::to_string(index));
  return args[index];
}

// An Integer box of 1 matches a raw int 1 but not a long 1, because the value types must agree.
// Objects that are not boxes match only themselves.
bool SameKey(const JavaValue& a, const JavaValue& b) {
  return Unbox(a) == Unbox(b);
}

// A box class: constructed from its one value, which must have the box's type.
void RegisterBox(const std::string& name, bool (JavaValue::*isType)() const) {
  // The lambda stays in the registry after this function returns, so it captures name and isType
  // by value. The argument must be raw: an Integer box given to the Integer constructor is an
  // object, fails isType and throws.
  Java::Register(JavaClass(name).DataOnly().Constructs([name, isType](JavaArgs args) -> JavaRef {
    ExpectArgCount(args, 1, name + ".<init>");
    if (!(args[0].*isType)())
      throw JavaException("java.lang.ClassCastException", args[0].TypeName() + " given to " + name);
    return std::make_shared<JavaBox>(name, args[0]);
  }));
}

}  // namespace

// Removes one level of boxing, which is enough for boxes made through the registry, since their
// constructors accept raw values only.
JavaValue Unbox(const JavaValue& value) {
  if (!value.IsObject()) return value;
  if (auto box = std::dynamic_pointer_cast<JavaBox>(value.AsObject())) return box->Value();
  return value;
}

// --- JavaBox

nlohmann::ordered_json JavaBox::Describe() const {
  // A box logs as its bare value: an Integer of 5 appears as 5, without a class name.
  return value_.ToJson();
}

JavaValue JavaBox::Invoke(std::string_view method, JavaArgs args) {
  if (method == "toString") {
    // Strings are taken out of the JSON directly because dump() would put quotes around them;
    // other values use dump(), so a Boolean gives "true".
    nlohmann::ordered_json j = value_.ToJson();
    return j.is_string() ? j.get<std::string>() : j.dump();
  }
  if (method == "equals") return SameKey(value_, Arg(args, 0, method));
  // These follow the As rules, so an Integer box also answers longValue and a Float box
  // doubleValue, by widening.
  if (method == "booleanValue") return value_.AsBool();
  if (method == "intValue") return value_.AsInt();
  if (method == "longValue") return value_.AsLong();
  if (method == "floatValue") return value_.AsFloat();
  if (method == "doubleValue") return value_.AsDouble();
  return JavaObject::Invoke(method, args);
}

// --- Bundle

const JavaValue* Bundle::Find(std::string_view key) const {
  // A null pointer means the key is absent, while a stored null string gives a pointer to a null
  // value. The pointer holds only until the bundle is next changed.
  for (const auto& [k, v] : entries_)
    if (k == key) return &v;
  return nullptr;
}

nlohmann::ordered_json Bundle::Describe() const {
  nlohmann::ordered_json entries = nlohmann::ordered_json::object();
  for (const auto& [k, v] : entries_)
    entries[k] = v.ToJson();
  return nlohmann::ordered_json{{"class", ClassName()}, {"entries", std::move(entries)}};
}

JavaValue Bundle::Invoke(std::string_view method, JavaArgs args) {
  // put<Type>(String key, <type> value): the value must be of that type, as the Java overloads are.
  struct Put {
    std::string_view name;
    bool (JavaValue::*isType)() const;
  };
  // Pairs each put method with the check its value must pass, so a new put type needs just a row
  // here.
  static constexpr Put puts[] = {{"putString", &JavaValue::IsString}, {"putBoolean", &JavaValue::IsBool},
                                 {"putInt", &JavaValue::IsInt},       {"putLong", &JavaValue::IsLong},
                                 {"putFloat", &JavaValue::IsFloat},   {"putDouble", &JavaValue::IsDouble}};
  for (const auto& put : puts) {
    if (method != put.name) continue;
    ExpectArgCount(args, 2, method);
    const std::string& key = args[0].AsString();
    const JavaValue& value = args[1];
    // A null string is a valid putString; every other put takes a primitive.
    if (!(value.*put.isType)() && !(put.name == "putString" && value.IsNull()))
      throw JavaException("java.lang.ClassCastException",
                          value.TypeName() + " given to Bundle." + std::string(method));
    // The key is searched first, so keys stay unique and a repeated put keeps the entry's
    // position.
    for (auto& [k, v] : entries_) {
      if (k == key) {
        v = value;
        return {};
      }
    }
    if (spare_.empty()) {
      entries_.emplace_back(key, value);
      spare_.reserve(entries_.capacity());  // room for every slot, so a clear() never grows it
    } else {
      // Takes a slot emptied by clear() and assigns over its old key and value, so their string
      // buffers can be reused. After putting a and b and clearing, the next put takes b's slot and
      // the one after it a's.
      entries_.push_back(std::move(spare_.back()));
      spare_.pop_back();
      entries_.back().first = key;
      entries_.back().second = value;
    }
    return {};
  }
  if (method == "clear") {
    // Moving the pairs out keeps their string buffers, which entries_.clear() alone would free.
    // With three slots, two in use and one spare, the spare list ends up with all three.
    for (auto& entry : entries_)
      spare_.push_back(std::move(entry));
    entries_.clear();
    return {};
  }
  if (method == "get" || method == "getString" || method == "getBoolean" || method == "getInt" ||
      method == "getLong" || method == "getFloat" || method == "getDouble") {
    // Every getter returns the value as stored, without conversion, and null for an absent key.
    const JavaValue* v = Find(Arg(args, 0, method).AsString());
    return v ? *v : JavaValue();
  }
  if (method == "containsKey") return Find(Arg(args, 0, method).AsString()) != nullptr;
  if (method == "size") return static_cast<std::int32_t>(entries_.size());
  return JavaObject::Invoke(method, args);
}

// --- HashMap

const JavaValue* HashMap::FindString(std::string_view key) const {
  for (const auto& [k, v] : entries_) {
    JavaValue plain = Unbox(k);
    if (plain.IsString() && plain.AsString() == key) return &v;
  }
  return nullptr;
}

nlohmann::ordered_json HashMap::Describe() const {
  nlohmann::ordered_json entries = nlohmann::ordered_json::object();
  for (const auto& [k, v] : entries_) {
    // JSON object keys must be text, so a key that is not a string is written out as JSON: int 7
    // becomes "7".
    nlohmann::ordered_json key = k.ToJson();
    entries[key.is_string() ? key.get<std::string>() : key.dump()] = v.ToJson();
  }
  return nlohmann::ordered_json{{"class", ClassName()}, {"entries", std::move(entries)}};
}

JavaValue HashMap::Invoke(std::string_view method, JavaArgs args) {
  if (method == "put") {
    ExpectArgCount(args, 2, method);
    for (auto& [k, v] : entries_) {
      // Returns the value being replaced, as Java's put does, and keeps the first key object. A
      // new key returns null.
      if (SameKey(k, args[0])) return std::exchange(v, args[1]);
    }
    entries_.emplace_back(args[0], args[1]);
    return {};
  }
  if (method == "get") {
    const JavaValue& key = Arg(args, 0, method);
    for (const auto& [k, v] : entries_)
      if (SameKey(k, key)) return v;
    return {};
  }
  if (method == "containsKey") {
    const JavaValue& key = Arg(args, 0, method);
    for (const auto& [k, v] : entries_)
      if (SameKey(k, key)) return true;
    return false;
  }
  if (method == "size") return static_cast<std::int32_t>(entries_.size());
  return JavaObject::Invoke(method, args);
}

// --- Intent

nlohmann::ordered_json Intent::Describe() const {
  return nlohmann::ordered_json{
      {"class", ClassName()}, {"action", action}, {"data", data}, {"package", package}};
}

JavaValue Intent::Invoke(std::string_view method, JavaArgs args) {
  if (method == "getAction") return action;
  if (method == "getDataString") return data;
  if (method == "getPackage") return package;
  if (method == "setPackage") {
    package = Arg(args, 0, method).AsString();
    // Returns the intent itself so calls can be chained. shared_from_this needs the object to be
    // owned by a shared_ptr, as the registered constructor makes it.
    return JavaValue(shared_from_this());
  }
  return JavaObject::Invoke(method, args);
}

void InstallJavaTypes() {
  RegisterBox("java.lang.String", &JavaValue::IsString);
  RegisterBox("java.lang.Boolean", &JavaValue::IsBool);
  RegisterBox("java.lang.Integer", &JavaValue::IsInt);
  RegisterBox("java.lang.Long", &JavaValue::IsLong);
  RegisterBox("java.lang.Float", &JavaValue::IsFloat);
  RegisterBox("java.lang.Double", &JavaValue::IsDouble);
  Java::Register(JavaClass("android.os.Bundle").DataOnly().Constructs([](JavaArgs) -> JavaRef {
    return std::make_shared<Bundle>();
  }));
  Java::Register(JavaClass("java.util.HashMap").DataOnly().Constructs([](JavaArgs) -> JavaRef {
    return std::make_shared<HashMap>();
  }));
  // new Intent(String action, Uri data) is given as (action, address text); Uri.parse is the
  // identity here.
  Java::Register(JavaClass("android.content.Intent").DataOnly().Constructs([](JavaArgs args) -> JavaRef {
    auto intent = std::make_shared<Intent>();
    if (args.size() > 0) intent->action = args[0].AsString();
    // A null address is accepted and stored as empty text, whereas a null action throws in
    // AsString.
    if (args.size() > 1) intent->data = args[1].IsNull() ? std::string() : args[1].AsString();
    return intent;
  }));
  Java::Register(JavaClass("android.net.Uri").DataOnly().Static("parse", [](JavaArgs args) -> JavaValue {
    ExpectArgCount(args, 1, "Uri.parse");
    // The result is a plain string, which is what the Intent constructor above reads as its second
    // argument.
    return args[0].AsString();
  }));
}

}  // namespace platform
