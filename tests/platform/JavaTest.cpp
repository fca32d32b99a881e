/*
 * Checks the simulated Java bridge: calls made by class and method name, the values they carry and
 * the exceptions they raise. Tests register small classes of their own or create built-in ones
 * such as a bundle or a hash map, then compare results, thrown class names and device log entries.
 * A test's own class must be registered before it is called. Bundles are also read through their
 * C++ type, which shows the order of their entries.
 */
#include <gtest/gtest.h>

#include "platform/Java.h"
#include "platform/JavaTypes.h"
#include "tests/platform/DeviceFixture.h"

namespace platform_tests {
namespace {

using platform::Java;
using platform::JavaClass;
using platform::JavaException;
using platform::JavaValue;

class JavaTest : public DeviceTest {};

// Gives the Java class name carried by the exception, or "none" when the call returns. Other C++
// exceptions pass through to the test.
std::string ExceptionOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const JavaException& e) {
    return e.JavaClassName();
  }
  return "none";
}

TEST_F(JavaTest, FailuresLookLikeTheAndroidSide) {
  // Registered with a static method alone, so the "no constructor" case has a known class that New
  // must refuse. The count is checked before args[0] is read, which keeps the empty call from
  // reaching for a missing argument.
  Java::Register(JavaClass("com.example.Tool").Static("twice", [](platform::JavaArgs args) -> JavaValue {
    platform::ExpectArgCount(args, 1, "twice");
    return args[0].AsInt() * 2;
  }));
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* exception;
  };
  const Case cases[] = {
      {"class missing", [] { Java::CallStatic("com.example.Missing", "run"); },
       "java.lang.ClassNotFoundException"},
      {"method missing", [] { Java::CallStatic("com.example.Tool", "thrice", {1}); },
       "java.lang.NoSuchMethodError"},
      {"wrong argument type", [] { Java::CallStatic("com.example.Tool", "twice", {"2"}); },
       "java.lang.ClassCastException"},
      {"wrong argument count", [] { Java::CallStatic("com.example.Tool", "twice", {}); },
       "java.lang.NoSuchMethodError"},
      {"no constructor", [] { Java::New("com.example.Tool"); }, "java.lang.NoSuchMethodError"},
      {"missing instance method", [] { Java::New("android.os.Bundle")->Call("fly"); },
       "java.lang.NoSuchMethodError"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ExceptionOf(c.call), c.exception) << c.what;
  EXPECT_EQ(Java::CallStatic("com.example.Tool", "twice", {21}).AsInt(), 42);
}

TEST_F(JavaTest, CallsAreLoggedWithArgumentsResultsAndFailures) {
  Java::Register(JavaClass("com.example.Echo").Static("echo", [](platform::JavaArgs args) -> JavaValue {
    return args[0];
  }));
  auto bundle = Java::New("android.os.Bundle");
  bundle->Call("putString", {"level", "12"});
  bundle->Call("putInt", {"coins", 40});
  Java::CallStatic("com.example.Echo", "echo", {JavaValue(bundle)});
  EXPECT_THROW(Java::CallStatic("com.example.Missing", "run", {true}), JavaException);

  // The bundle's own calls are data building and stay out of the log; its content shows where it is used.
  const auto calls = platform::DeviceLog::Find("call");
  // The echo alone counts here: the call to the missing class is logged as an error instead.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["class"], "com.example.Echo");
  // An ordered_json object compares in insertion order, so this also checks that level comes
  // before coins.
  EXPECT_EQ(calls[0]["args"][0]["entries"], (nlohmann::ordered_json{{"level", "12"}, {"coins", 40}}));
  EXPECT_EQ(calls[0]["result"]["class"], "android.os.Bundle");
  const auto errors = platform::DeviceLog::Find("error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]["exception"], "java.lang.ClassNotFoundException: com.example.Missing");
  EXPECT_EQ(errors[0]["args"], nlohmann::ordered_json::array({true}));
}

TEST_F(JavaTest, BundleTakesEachPutOnlyWithItsTypeAndReplacesInPlace) {
  auto object = Java::New("android.os.Bundle");
  object->Call("putString", {"a", "x"});
  // Needs more than 32 bits, so a value cut to an int on the way would not come back equal.
  object->Call("putLong", {"b", std::int64_t{1} << 40});
  object->Call("putString", {"a", "y"});
  EXPECT_THROW(object->Call("putInt", {"c", 1.5}), JavaException);
  EXPECT_THROW(object->Call("putBoolean", {"c", 1}), JavaException);
  auto& bundle = dynamic_cast<platform::Bundle&>(*object);
  // The two refused puts left no "c" behind, and the second put of "a" kept its place ahead of
  // "b".
  ASSERT_EQ(bundle.Entries().size(), 2u);
  EXPECT_EQ(bundle.Entries()[0].first, "a");
  EXPECT_EQ(bundle.Entries()[0].second.AsString(), "y");
  EXPECT_EQ(object->Call("getLong", {"b"}).AsLong(), std::int64_t{1} << 40);
  EXPECT_EQ(object->Call("size").AsInt(), 2);
}

TEST_F(JavaTest, AClearedBundleIsEmptyAndFillsAgainInPutOrder) {
  auto object = Java::New("android.os.Bundle");
  object->Call("putString", {"first", "a text past a string's own storage"});
  object->Call("putDouble", {"second", 0.5});
  object->Call("clear");
  EXPECT_EQ(object->Call("size").AsInt(), 0);
  EXPECT_FALSE(object->Call("containsKey", {"first"}).AsBool());
  object->Call("putLong", {"third", std::int64_t{7}});
  // The clear dropped the old place of "first", so it now lands behind "third".
  object->Call("putString", {"first", "again"});
  object->Call("putBoolean", {"fourth", true});
  const auto& entries = dynamic_cast<platform::Bundle&>(*object).Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].first, "third");
  EXPECT_EQ(entries[0].second.AsLong(), 7);
  EXPECT_EQ(entries[1].first, "first");
  EXPECT_EQ(entries[1].second.AsString(), "again");
  EXPECT_EQ(entries[2].first, "fourth");
  EXPECT_EQ(object->Describe()["entries"].size(), 3u);
}

TEST_F(JavaTest, HashMapComparesBoxedKeysByValue) {
  auto map = Java::New("java.util.HashMap");
  // Builds a new String object on each use, so the map finds an entry only if it compares the
  // text, not the object.
  auto key = [](const char* text) { return JavaValue(Java::New("java.lang.String", {text})); };
  map->Call("put", {key("k"), JavaValue(Java::New("java.lang.Integer", {1}))});
  JavaValue previous = map->Call("put", {key("k"), JavaValue(Java::New("java.lang.Integer", {2}))});
  EXPECT_EQ(platform::Unbox(previous).AsInt(), 1);
  EXPECT_EQ(map->Call("size").AsInt(), 1);
  EXPECT_EQ(platform::Unbox(map->Call("get", {key("k")})).AsInt(), 2);
  EXPECT_THROW(Java::New("java.lang.Integer", {std::int64_t{3}}), JavaException) << "Integer takes an int";
}

}  // namespace
}  // namespace platform_tests
