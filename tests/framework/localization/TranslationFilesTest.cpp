// The shipped translations against English, the language every text is written in first: every
// configured language has its file, every file has exactly English's keys, and every placeholder of
// an English text is in its translation (and no other: a "{2}" nobody fills fails to format).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kFolder = fs::path(ROADSIDE_CONTENT_DIR) / "resources" / "Localization";

json Read(const fs::path& path) {
  std::ifstream in(path);
  return json::parse(in, nullptr, false);
}

// "{0}", "{1}", ... of a text; "{{" and "}}" are literal braces.
std::set<std::string> Placeholders(const std::string& text) {
  std::set<std::string> found;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "{{") == 0 || text.compare(i, 2, "}}") == 0) {
      ++i;
      continue;
    }
    if (text[i] != '{') continue;
    const std::size_t end = text.find('}', i);
    if (end == std::string::npos) break;
    found.insert(text.substr(i, end - i + 1));
    i = end;
  }
  return found;
}

TEST(TranslationFiles, EveryLanguageHasEveryEnglishKeyNoOtherAndTheSamePlaceholders) {
  const json english = Read(kFolder / "english.json");
  ASSERT_TRUE(english.is_object()) << "english.json is not a JSON object";
  const json config = Read(fs::path(ROADSIDE_CONTENT_DIR) / "resources" / "Core" / "config.json");
  std::set<std::string> configured;
  for (const json& language : config.at("localization").at("languages")) {
    std::string name = language.at("name").get<std::string>();
    for (char& c : name)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    configured.insert(name + ".json");
  }
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(kFolder))
    if (entry.path().extension() == ".json") files.insert(entry.path().filename().string());
  EXPECT_EQ(files, configured) << "a file for every configured language, and no other";

  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const json texts = Read(kFolder / file);
    ASSERT_TRUE(texts.is_object());
    for (const auto& [key, text] : english.items()) {
      ASSERT_TRUE(text.is_string()) << key;
      if (!texts.contains(key)) {
        ADD_FAILURE() << "missing \"" << key << "\"";
        continue;
      }
      ASSERT_TRUE(texts.at(key).is_string()) << key;
      const std::string translation = texts.at(key).get<std::string>();
      EXPECT_FALSE(translation.empty()) << "\"" << key << "\" is empty";
      EXPECT_EQ(Placeholders(translation), Placeholders(text.get<std::string>()))
          << "placeholders of \"" << key << "\"";
    }
    for (const auto& [key, text] : texts.items())
      EXPECT_TRUE(english.contains(key)) << "\"" << key << "\" is not an English key";
  }
}

// A locked vehicle card shows two labels one above the other: "Unlocks on" over "Level 2", and
// "Unlocks in" over "World 2". The first must not say the second's word again ("解放レベル" over
// "レベル 2" reads "level level 2").
TEST(TranslationFiles, ALockedVehicleCardNamesTheLevelOrTheWorldOnce) {
  for (const auto& entry : fs::directory_iterator(kFolder)) {
    if (entry.path().extension() != ".json") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const json texts = Read(entry.path());
    for (const auto& [first, second] : {std::pair{"unlocks_on", "level"}, std::pair{"unlocks_in", "world"}}) {
      std::string word = texts.value(second, "");
      word.erase(word.find("{0}") == std::string::npos ? word.size() : word.find("{0}"));
      while (!word.empty() && word.back() == ' ')
        word.pop_back();
      ASSERT_FALSE(word.empty()) << second;
      EXPECT_EQ(texts.value(first, "").find(word), std::string::npos)
          << "\"" << texts.value(first, "") << "\" over \"" << texts.value(second, "") << "\"";
    }
  }
}

}  // namespace
