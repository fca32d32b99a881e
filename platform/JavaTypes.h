#pragma once
// The plain data classes of the Android side: the java.lang boxes (String, Boolean, Integer, Long,
// Float, Double), android.os.Bundle, java.util.HashMap and android.content.Intent. Created through
// Java::New like any class; the C++ accessors below let tests and other stand-ins read what the
// program put in them. Calls on them are not written to the device log (their contents are, when
// they are passed to a logged call). Main thread only.
#include <string>
#include <utility>
#include <vector>

#include "platform/Java.h"

namespace platform {

// java.lang.String / Boolean / Integer / Long / Float / Double: one value.
class JavaBox final : public JavaObject {
 public:
  JavaBox(std::string className, JavaValue value)
      : JavaObject(std::move(className)), value_(std::move(value)) {}
  const JavaValue& Value() const { return value_; }
  nlohmann::ordered_json Describe() const override;

 protected:
  JavaValue Invoke(std::string_view method, JavaArgs args) override;

 private:
  JavaValue value_;
};

// android.os.Bundle: string keys to primitive or string values, in insertion order (a put on an
// existing key replaces its value in place). clear() keeps the emptied slots, so a bundle filled
// again reuses their storage.
class Bundle final : public JavaObject {
 public:
  Bundle() : JavaObject("android.os.Bundle") {}
  const std::vector<std::pair<std::string, JavaValue>>& Entries() const { return entries_; }
  const JavaValue* Find(std::string_view key) const;
  nlohmann::ordered_json Describe() const override;

 protected:
  JavaValue Invoke(std::string_view method, JavaArgs args) override;

 private:
  std::vector<std::pair<std::string, JavaValue>> entries_;
  std::vector<std::pair<std::string, JavaValue>> spare_;  // what clear() emptied, for the next puts
};

// java.util.HashMap: object keys to object values, compared by value as Java's equals does for
// the boxes.
class HashMap final : public JavaObject {
 public:
  HashMap() : JavaObject("java.util.HashMap") {}
  const std::vector<std::pair<JavaValue, JavaValue>>& Entries() const { return entries_; }
  // The value stored under a java.lang.String key with this text, or null.
  const JavaValue* FindString(std::string_view key) const;
  nlohmann::ordered_json Describe() const override;

 protected:
  JavaValue Invoke(std::string_view method, JavaArgs args) override;

 private:
  std::vector<std::pair<JavaValue, JavaValue>> entries_;
};

// android.content.Intent: an action, a data address and a package; enough for launch intents and
// "open this address" intents.
class Intent final : public JavaObject {
 public:
  Intent() : JavaObject("android.content.Intent") {}
  std::string action, data, package;
  nlohmann::ordered_json Describe() const override;

 protected:
  JavaValue Invoke(std::string_view method, JavaArgs args) override;
};

// Registers the classes above (Device::Install does).
void InstallJavaTypes();

// The unboxed value of a box, or the value itself when it is not a box.
JavaValue Unbox(const JavaValue& value);

}  // namespace platform
