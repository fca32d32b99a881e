// The readers of outside text: regular files within a size cap, JSON within a size and a depth, and
// the engine's own readers of content that go through them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/BoundedInput.h"
#include "engine/Debug.h"
#include "engine/Prefab.h"
#include "tests/support/Harness.h"

namespace {

namespace fs = std::filesystem;
using engine::JsonLimits;
using engine::ParseBoundedJson;
using engine::ParseFlatJson;
using engine::ReadBoundedFile;
using engine::ReadBoundedFileIfPresent;

std::string Deep(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

// Error lines logged while it lives.
class ErrorLines {
 public:
  ErrorLines()
      : previous_(engine::Debug::SetSink([this](engine::LogType type, std::string_view text) {
          if (type == engine::LogType::Error) lines.emplace_back(text);
        })) {}
  ~ErrorLines() { engine::Debug::SetSink(previous_); }
  std::vector<std::string> lines;

 private:
  engine::Debug::Sink previous_;
};

class BoundedFile : public ::testing::Test {
 protected:
  fs::path Write(const std::string& name, const std::string& bytes) {
    std::ofstream(Dir() / name, std::ios::binary) << bytes;
    return Dir() / name;
  }
  fs::path Fifo(const std::string& name) {
    EXPECT_EQ(::mkfifo((Dir() / name).c_str(), 0644), 0);
    return Dir() / name;
  }
  const fs::path& Dir() const { return harness_.DataDir(); }

  testing_support::Harness harness_;
};

// A FIFO, a device or a folder in a file's place is refused at once: opening a FIFO for reading
// would wait for a writer, and /dev/zero never ends.
TEST_F(BoundedFile, ReadsRegularFilesWithinTheCapAndRefusesTheRestWithoutWaiting) {
  struct Case {
    fs::path path;
    std::string reason;  // empty: read
  };
  const Case cases[] = {
      {Write("small.txt", "hello"), ""},
      {Write("exact.txt", std::string(64, 'x')), ""},
      {Write("empty.txt", ""), ""},
      {Write("over.txt", std::string(65, 'x')), "larger than 64 bytes"},
      {Fifo("fifo"), "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {Dir(), "not a regular file"},
      {Dir() / "missing.txt", "does not exist"},
      {Dir() / "small.txt" / "below", "does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    const auto text = ReadBoundedFile(c.path, 64);
    EXPECT_EQ(text.Reason(), c.reason);
    if (c.reason.empty() && text) {
      std::ifstream in(c.path, std::ios::binary);
      EXPECT_EQ(*text, std::string(std::istreambuf_iterator<char>(in), {}));
    }
  }
  const auto absent = ReadBoundedFileIfPresent(Dir() / "missing.txt", 64);
  ASSERT_TRUE(absent) << absent.Reason();
  EXPECT_FALSE(absent->has_value());
  EXPECT_FALSE(ReadBoundedFileIfPresent(Dir() / "fifo", 64));
}

TEST(BoundedJson, ParsesWithinTheLimitsAndSaysWhyOtherwise) {
  struct Case {
    std::string text;
    JsonLimits limits;
    std::string reason;  // the reason starts with it; empty: parsed
  };
  const Case cases[] = {
      {R"({"a": [1, {"b": null}]})", {}, ""},
      {Deep(64), {}, ""},
      {Deep(65), {}, "the JSON nests deeper than 64 levels"},
      {"{\"a\": " + Deep(100000) + "}", {}, "the JSON nests deeper than 64 levels"},
      {R"({"a": {"b": 1}})", {64, 2}, ""},
      {R"({"a": {"b": []}})", {64, 2}, "the JSON nests deeper than 2 levels"},
      {"7", {64, 0}, ""},
      {std::string(65, ' ') + "1", {64, 8}, "the JSON is 66 bytes, more than the 64 allowed"},
      {"{\"a\": ", {}, "[json.exception.parse_error"},
      {"[1e400]", {}, "[json.exception.out_of_range"},
      {"\"\xff\"", {}, "[json.exception.parse_error"},
      {"", {}, "[json.exception.parse_error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    const auto parsed = ParseBoundedJson(c.text, c.limits);
    EXPECT_EQ(parsed.Reason().substr(0, c.reason.size()), c.reason) << parsed.Reason();
    EXPECT_EQ(parsed.Ok(), c.reason.empty());
  }
}

TEST(BoundedJson, FlatDocumentsHoldPlainValuesOnlyAndTheRefusalNamesTheMember) {
  struct Case {
    std::string text;
    std::string reason;  // empty: parsed
  };
  const Case cases[] = {
      {R"({"a": 1, "b": "two", "c": true, "d": null, "e": 0.5})", ""},
      {R"(["x", 2])", ""},
      {R"({"a": 1, "b": {"c": 1}})",
       "the JSON value of \"b\" is a list or an object where only plain values belong"},
      {"{\"a\": " + Deep(100000) + "}",
       "the JSON value of \"a\" is a list or an object where only plain values belong"},
      {R"([1, [2]])", "the JSON holds a list or an object where only plain values belong"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(ParseFlatJson(c.text).Reason(), c.reason);
  }
  EXPECT_EQ(ParseFlatJson(R"({"a": "12345"})", 8).Reason(), "the JSON is 14 bytes, more than the 8 allowed");
}

// Resources are content: one that is no regular file is refused with a line naming it, never
// waited on, and reads as missing.
TEST_F(BoundedFile, AResourceThatIsNoRegularFileIsRefusedWithALine) {
  engine::Application::SetResourcesPath(Dir());
  Fifo("Fifo.json");
  fs::create_directories(Dir() / "Folder.json");
  Write("Good.json", "{}");
  ErrorLines errors;
  EXPECT_EQ(engine::Application::LoadResource("Good.json"), "{}");
  EXPECT_EQ(engine::Application::LoadResource("Missing.json"), std::nullopt);
  EXPECT_TRUE(errors.lines.empty());
  EXPECT_EQ(engine::Application::LoadResource("Fifo.json"), std::nullopt);
  EXPECT_EQ(engine::Application::LoadResource("Folder.json"), std::nullopt);
  EXPECT_EQ(errors.lines, (std::vector<std::string>{"Resource Fifo.json is refused: not a regular file",
                                                    "Resource Folder.json is refused: not a regular file"}));
}

// A template file nested deeper than any content is refused at load, before anything walks it:
// building its objects recurses through the values and would overflow the stack.
TEST_F(BoundedFile, APrefabFileNestedTooDeeplyIsRefusedWithALine) {
  engine::Application::SetResourcesPath(Dir());
  Write("Deep.json",
        R"({"Deep": {"name": "Deep", "components": [{"type": "Image", "color": )" + Deep(100000) + "}]}}");
  ErrorLines errors;
  EXPECT_FALSE(engine::Prefabs::LoadTemplates("Deep.json"));
  EXPECT_EQ(engine::Prefabs::InstantiateTemplate("Deep"), nullptr);
  EXPECT_EQ(errors.lines,
            (std::vector<std::string>{
                "Prefab file Deep.json is not a JSON object: the JSON nests deeper than 64 levels",
                "Unknown prefab 'Deep'"}));
}

}  // namespace
