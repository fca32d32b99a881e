// Whole-program runs in each configured language: the chosen language reaches every label, and no
// label's text leaves its box.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/e2e/RunRoadside.h"

namespace {

TEST(Languages, EveryLabelIsTranslatedAndFitsItsBoxInEachLanguage) {
  const auto dir = e2e::ScratchDir("languages");
  for (const char* language :
       {"English", "German", "Russian", "Turkish", "Arabic", "Japanese", "ChineseSimplified", "Korean"}) {
    SCOPED_TRACE(language);
    const auto labels = dir / (std::string(language) + ".json");
    // All the runs share one folder, so each later one starts with what the previous language's
    // run left there, and the flag must still win.
    const auto run = e2e::RunRoadside(std::string("--headless --seconds 5 --seed 3 --language ") + language +
                                          " --labels '" + labels.string() + "'",
                                      dir);
    // A failed ASSERT leaves the test at once: the remaining languages are not run and the folder
    // is not removed.
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.report.value("language", ""), language);
    std::ifstream in(labels);
    // With exceptions off, a missing or malformed dump parses to a discarded value, which the
    // array check below rejects.
    const auto all = nlohmann::json::parse(in, nullptr, false);
    ASSERT_TRUE(all.is_array());
    // An empty dump would skip the loop and pass without checking a label.
    ASSERT_FALSE(all.empty());
    for (const auto& label : all) {
      EXPECT_EQ(label["language"], language);
      EXPECT_FALSE(label["overflows"].get<bool>()) << label.dump();
      EXPECT_GE(label["font_size"].get<int>(), 1);
      // A key on screen means a missing translation.
      if (!label["key"].get<std::string>().empty()) {
        EXPECT_NE(label["display"], label["key"]) << label.dump();
      }
    }
  }
  std::filesystem::remove_all(dir);
}

// A device language the configuration lacks shows English; a --language it lacks is refused (the
// bad-input table has those rows).
TEST(Languages, ADeviceLanguageTheConfigurationLacksShowsEnglish) {
  const auto dir = e2e::ScratchDir("language-unknown");
  std::ifstream in(std::filesystem::path(ROADSIDE_CONTENT_DIR) / "devices" / "phone.json");
  auto profile = nlohmann::json::parse(in);
  profile["locale"] = {{"language", "tl"}, {"country", "PH"}};
  std::ofstream(dir / "tagalog.json") << profile.dump();
  const auto run =
      e2e::RunRoadside("--headless --seconds 2 --device '" + (dir / "tagalog.json").string() + "'", dir);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.report.value("language", ""), "English");
  std::filesystem::remove_all(dir);
}

}  // namespace
