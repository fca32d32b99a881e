// Both configurations as a damaged or hostile source may have them. The local property list is
// refused, with its reason, before libplist could abort, overflow its stack or expand it without
// bound; honest lists of either format, nested values and shared strings included, still read. The
// fetched remote configuration is a flat object within 1 MiB, or a failed fetch that keeps the
// values before it.
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "sdk/LocalConfiguration.h"
#include "sdk/RemoteConfig.h"
#include "tests/sdk/SdkFixture.h"

namespace {

using sdk::LocalConfiguration;

// A binary list of `objects` (each its first byte and contents as the format writes them; object 0
// is the root), with references of `refSize` bytes and four-byte offsets.
std::string BinaryList(const std::vector<std::string>& objects, int refSize = 1) {
  std::string list = "bplist00";
  std::vector<std::size_t> offsets;
  for (const auto& object : objects) {
    offsets.push_back(list.size());
    list += object;
  }
  const std::size_t table = list.size();
  auto put = [&list](std::uint64_t value, int size) {
    for (int i = size - 1; i >= 0; --i)
      list += static_cast<char>(value >> (8 * i) & 0xFF);
  };
  for (std::size_t offset : offsets)
    put(offset, 4);
  list += std::string(6, '\0');
  put(4, 1);
  put(refSize, 1);
  put(objects.size(), 8);
  put(0, 8);
  put(table, 8);
  return list;
}

std::string Bytes(std::initializer_list<int> bytes) {
  std::string text;
  for (int b : bytes)
    text += static_cast<char>(b);
  return text;
}

// {key: value} with the key in UTF-16, which libplist turns into UTF-8 keeping any NUL.
std::string DictOfOne(const std::string& key, const std::string& value) {
  return BinaryList({Bytes({0xD1, 1, 2}), key, value});
}

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += text;
  return out;
}

std::string Xml(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body +
         "</dict></plist>";
}

// Arrays nested `depth` deep, each referring to the next (four-byte references).
std::string DeepBinaryList(int depth) {
  std::vector<std::string> objects{Bytes({0xD1, 0, 0, 0, 1, 0, 0, 0, 2}), Bytes({0x51, 'a'})};
  for (int i = 2; i < depth + 2; ++i) {
    const int next = i + 1;
    objects.push_back(i + 1 == depth + 2
                          ? Bytes({0xA0})
                          : Bytes({0xA1, next >> 24, next >> 16 & 0xFF, next >> 8 & 0xFF, next & 0xFF}));
  }
  return BinaryList(objects, 4);
}

// Twenty arrays each referring twice to the next: 2^20 nodes once expanded, from about 100 bytes.
std::string SharedArraysList() {
  std::vector<std::string> objects{Bytes({0xD1, 1, 2}), Bytes({0x51, 'a'})};
  for (int i = 2; i < 22; ++i)
    objects.push_back(Bytes({0xA2, i + 1, i + 1}));
  objects.push_back(Bytes({0x51, 'x'}));
  return BinaryList(objects);
}

TEST(LocalConfigurationBoundsTest, HostileListsAreRefusedWithTheirReason) {
  const struct {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"NUL in a UTF-16 key", DictOfOne(Bytes({0x62, 0, 'k', 0, 0}), Bytes({0x51, 'x'})), "NUL character"},
      {"NUL in a UTF-16 string", DictOfOne(Bytes({0x51, 'k'}), Bytes({0x62, 0, 'x', 0, 0})), "NUL character"},
      {"NUL in an XML string", Xml("<key>appId</key><string>x" + std::string(1, '\0') + "y</string>"),
       "NUL byte"},
      {"a hundred thousand unclosed XML arrays", Xml("<key>a</key>" + Repeat("<array>", 100000)),
       "more than 64 arrays and dictionaries"},
      {"XML arrays a hundred deep", Xml("<key>a</key>" + Repeat("<array>", 100) + Repeat("</array>", 100)),
       "more than 64 arrays and dictionaries"},
      {"binary arrays a hundred thousand deep", DeepBinaryList(100000),
       "more than 64 arrays and dictionaries"},
      {"binary arrays that refer twice to the next", SharedArraysList(), "one array or dictionary twice"},
      {"a binary list referring past its objects", DictOfOne(Bytes({0x51, 'k'}), Bytes({0xA1, 9})),
       "damaged"},
      {"a binary list cut short", DictOfOne(Bytes({0x51, 'k'}), Bytes({0x51, 'x'})).substr(0, 30), "damaged"},
      {"two megabytes", Xml("<key>a</key><string>" + std::string(2 << 20, 'x') + "</string>"),
       "more than 1048576"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto values = LocalConfiguration::Parse(c.bytes);
    ASSERT_FALSE(values);
    EXPECT_NE(values.Reason().find(c.reason), std::string::npos) << values.Reason();
  }
}

// What libplist itself writes: shared strings (one object for both "TRUE" values), nested values and
// text that is not ASCII.
TEST(LocalConfigurationBoundsTest, HonestBinaryListsWithNestedValuesAndSharedStringsRead) {
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "wait_for_deeplink", plist_new_string("TRUE"));
  plist_dict_set_item(dict, "initialize_after_remote_config", plist_new_string("TRUE"));
  plist_dict_set_item(dict, "name", plist_new_string("Tankstelle \xC3\xBC"));
  plist_t list = plist_new_array();
  plist_array_append_item(list, plist_new_string("TRUE"));
  plist_array_append_item(list, plist_new_dict());
  plist_dict_set_item(dict, "list", list);
  char* bin = nullptr;
  uint32_t length = 0;
  plist_to_bin(dict, &bin, &length);
  const auto values = LocalConfiguration::Parse(std::string_view(bin, length));
  std::free(bin);
  plist_free(dict);
  ASSERT_TRUE(values) << values.Reason();
  EXPECT_EQ(values->at("wait_for_deeplink"), "TRUE");
  EXPECT_EQ(values->at("initialize_after_remote_config"), "TRUE");
  EXPECT_EQ(values->at("name"), "Tankstelle \xC3\xBC");
  EXPECT_FALSE(values->count("list"));
}

std::string Nested(const std::string& open, const std::string& close, int depth) {
  return Repeat(open, depth) + "1" + Repeat(close, depth);
}

TEST(RemoteConfigBoundsTest, ANestedOrHugeConfigurationIsRefusedNamingWhatIsWrong) {
  const struct {
    const char* name;
    std::string json;
    const char* reason;
  } cases[] = {
      {"objects 100,000 deep", "{\"a\": " + Nested("{\"a\": ", "}", 100000) + "}",
       R"(the JSON value of "a" is a list or an object where only plain values belong)"},
      {"lists 100,000 deep", R"({"ok": "1", "b": )" + Nested("[", "]", 100000) + "}",
       R"(the JSON value of "b")"},
      {"one list", R"({"ok": "1", "c": [1]})", R"(the JSON value of "c")"},
      {"two megabytes", R"({"a": ")" + std::string(2 << 20, 'x') + "\"}", "more than the 1048576 allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto values = sdk::FirebaseRemoteConfig::ParseJson(c.json);
    ASSERT_FALSE(values);
    EXPECT_NE(values.Reason().find(c.reason), std::string::npos) << values.Reason();
  }
}

class RemoteConfigAnswerTest : public sdk_test::SdkTest {};

TEST_F(RemoteConfigAnswerTest, ADeepAnswerIsAFailedFetchThatKeepsTheValues) {
  Start();
  auto* config = engine::GameObject::Create(sdk::FirebaseRemoteConfig::ObjectName)
                     ->AddComponent<sdk::FirebaseRemoteConfig>();
  int failed = 0;
  sdk::FirebaseRemoteConfig::FirebaseRemoteConfigFetchedFailEvent.Add([&] { ++failed; });
  config->ConfigJsonReceiver(R"({"STORE_VERSION": "1.2"})");
  config->ConfigJsonReceiver(R"({"STORE_VERSION": "9", "a": )" + Nested("{\"a\": ", "}", 100000) + "}");
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(sdk::FirebaseRemoteConfig::GetValueForKey("STORE_VERSION"), "1.2");
}

}  // namespace
