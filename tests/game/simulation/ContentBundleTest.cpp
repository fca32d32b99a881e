// The world bundle: the one the services serve joins as the sixth world with its scene, name in every
// language and emblem; a bundle that breaks any rule a shipped world keeps is refused with a reason
// naming the file and the rule, and the game keeps the worlds it had.
#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "engine/Application.h"
#include "engine/AssetBundle.h"
#include "engine/Debug.h"
#include "engine/SceneManager.h"
#include "framework/localization/LocalizationService.h"
#include "game/ContentUpdates.h"
#include "game/Scenes.h"
#include "game/state/Manager.h"
#include "game/state/Worlds.h"
#include "game/ui/toolkit/UiStyles.h"
#include "tests/game/simulation/ScenesFixture.h"
#include "tests/support/Localization.h"
#include "tests/support/ZipWriter.h"

namespace {

namespace fs = std::filesystem;
using game::state::WorldsConfig;
using testing_support::ZipEntry;

const fs::path kBundleFolder = fs::path(ROADSIDE_CONTENT_DIR) / "bundles" / "world6";

// Binary mode keeps the bytes as they are on disk, with no newline translation. A file that cannot
// be opened gives an empty string, not an error, so a wrong path shows up only later, for instance
// when the JSON parser throws on the empty text.
std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The files of the served bundle, as the designers wrote them.
std::vector<ZipEntry> BundleFiles() {
  std::vector<ZipEntry> files;
  // The manifest decides what goes in: a file that lies in the folder but is not listed under
  // "files" stays out of the test bundle.
  const auto manifest = nlohmann::json::parse(FileText(kBundleFolder / "manifest.json"));
  for (const auto& name : manifest["files"])
    files.push_back({name.get<std::string>(), FileText(kBundleFolder / name.get<std::string>())});
  return files;
}

class ContentBundle : public game_test::Scenes {
 protected:
  // The German start is what makes the plain GetString below return "Hafen". A fatal failure here
  // keeps the test body from running.
  void SetUp() override {
    Scenes::SetUp();
    localization = testing_support::StartLocalization("German");
    ASSERT_TRUE(game::LoadContent());
  }

  // Writes the files as a real bundle on disk and loads it back, so the tests go through the
  // engine's own loader. The name serves both as the file name and as the bundle's own name. A
  // failure is recorded without stopping the test and gives null, so callers assert on the result
  // before they use it.
  std::shared_ptr<engine::AssetBundle> Load(std::vector<ZipEntry> files, const std::string& name = "world6") {
    const auto path = harness.DataDir() / (name + ".bundle");
    EXPECT_TRUE(testing_support::WriteBundle(path, name, 1, std::move(files)));
    auto bundle = engine::AssetBundle::LoadFromFile(path);
    EXPECT_TRUE(bundle) << bundle.Reason();
    return bundle ? *bundle : nullptr;
  }

  framework::localization::ILocalizationService* localization = nullptr;
};

TEST_F(ContentBundle, TheServedBundleBringsASixthWorldThatPlaysWithItsNameAndEmblem) {
  const auto worlds = WorldsConfig::Instance().units.size();
  ASSERT_EQ(worlds, 5u);
  auto bundle = Load(BundleFiles());
  ASSERT_TRUE(bundle);
  // The second call runs only when the first has failed, to fetch the reason for the message.
  ASSERT_TRUE(game::CheckContent(*bundle)) << game::CheckContent(*bundle).Reason();
  EXPECT_EQ(WorldsConfig::Instance().units.size(), worlds) << "the check adds no world";
  ASSERT_TRUE(game::OfferWorldBundle(*bundle));

  ASSERT_EQ(WorldsConfig::Instance().units.size(), 6u);
  const auto& world = *WorldsConfig::Instance().units.back();
  // Ids count from 1 and the list from 0: the world at index 5 has id 6, and units[4] below is the
  // fifth world.
  EXPECT_EQ(world.id, 6);
  EXPECT_GT(world.price, WorldsConfig::Instance().units[4]->price);
  // One scene more than there are worlds: 6 with five worlds, 7 with six.
  EXPECT_EQ(game::SceneCount(), 7);
  EXPECT_EQ(localization->GetString(world.name), "Hafen");
  EXPECT_EQ(localization->GetString(world.name, "Korean"), "항구");
  EXPECT_EQ(game::ui::UiStyles::GetWorldFace(world.icon).glyph, "⚓");
  // Forgets what was reported earlier, so that the check below sees only what loading and stepping
  // the new scene report.
  problems.clear();
  ASSERT_TRUE(engine::SceneManager::LoadSceneImmediate(6));
  harness.Step();
  EXPECT_TRUE(problems.empty()) << problems.front();
  // The world's value counts from 0, so scene 6 goes with value 5.
  EXPECT_EQ(game::state::Manager::World().Value(), 5);
}

TEST_F(ContentBundle, ABundleThatBreaksARuleOfTheContentIsRefusedAndNoWorldChanges) {
  // The served files with one changed: a file of that name gets the new content, and a name the
  // bundle lacks is added as a new file.
  const auto with = [](std::string file, std::string content) {
    auto files = BundleFiles();
    bool replaced = false;
    for (auto& f : files)
      if (f.name == file) {
        f.content = content;
        replaced = true;
      }
    if (!replaced) files.push_back({file, content});
    return files;
  };
  // A name that matches nothing leaves the bundle whole, so a misspelt one makes its case fail
  // because the offer is accepted.
  const auto without = [](const std::string& file) {
    auto files = BundleFiles();
    std::erase_if(files, [&](const ZipEntry& f) { return f.name == file; });
    return files;
  };
  std::string record = FileText(kBundleFolder / "Game" / "World.json");
  const auto edited = [&](const char* key, nlohmann::json value) {
    // Parsed afresh on each call, so the edit of one case does not carry over into the next.
    auto json = nlohmann::json::parse(record);
    json[key] = value;
    return json.dump();
  };
  auto scene = nlohmann::json::parse(FileText(kBundleFolder / "Scenes" / "Scene6.json"));
  // A reference, so the erase below changes the scene itself, which the table later writes out
  // with dump().
  auto& children = scene["children"];
  children.erase(std::remove_if(children.begin(), children.end(),
                                [](const nlohmann::json& c) { return c["name"] == "Manager"; }),
                 children.end());
  struct Case {
    const char* name;
    std::vector<ZipEntry> files;
    // A part of the expected reason, not the whole text.
    const char* reason;
  };
  const Case cases[] = {
      {"no record", without("Game/World.json"), "it has no Game/World.json"},
      {"the wrong id", with("Game/World.json", edited("id", 9)), "id 9 where 6 belongs"},
      {"cheaper than the fifth world", with("Game/World.json", edited("price", 5)),
       "a price below the world before it"},
      {"a negative factor", with("Game/World.json", edited("defaultFactor", -1)), "defaultFactor"},
      {"no scene", without("Scenes/Scene6.json"), "it has no Scenes/Scene6.json"},
      {"a scene without a manager", with("Scenes/Scene6.json", scene.dump()), "there is no Manager"},
      {"an unknown template",
       with("Scenes/Scene6.json", R"({"name": "x", "children": [{"prefab": "Nowhere/Thing"}]})"),
       "Scenes/Scene6.json"},
      {"a shipped colour redefined",
       with("Materials/World6.json", R"({"Ground Canyon": {"color": "#FF00FF"}})"),
       "the material \"Ground Canyon\" exists already"},
      {"no emblem", with("UI/WorldFaces.json", R"({"Worlds/Other": {"color": "#112233", "glyph": "x"}})"),
       "no face for the icon \"Worlds/Harbour\""},
      {"an emblem without a glyph", with("UI/WorldFaces.json", R"({"Worlds/Harbour": {"color": "#112233"}})"),
       "needs a colour and a glyph"},
      {"a language missing", without("Localization/korean.json"), "it has no Localization/korean.json"},
      {"a name missing in one language", with("Localization/arabic.json", R"({"other": "x"})"),
       "Localization/arabic.json has no text for \"world_harbour\""},
      {"translations that are no texts", with("Localization/turkish.json", R"({"world_harbour": {"a": 1}})"),
       "Localization/turkish.json is not a JSON object of texts"},
  };
  int bundles = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own name and file: bad0, bad1 and so on.
    auto bundle = Load(c.files, "bad" + std::to_string(bundles++));
    // The file itself has to load, so that the refusal comes from the content rules and not from a
    // broken archive.
    ASSERT_TRUE(bundle);
    const auto offered = game::OfferWorldBundle(*bundle);
    // Ends the whole test if a bundle is accepted, since later cases count on five worlds.
    ASSERT_FALSE(offered);
    EXPECT_THAT(offered.Reason(), testing::HasSubstr(c.reason));
    EXPECT_EQ(WorldsConfig::Instance().units.size(), 5u);
    EXPECT_EQ(game::SceneCount(), 6);
    // A key without a text comes back as itself.
    EXPECT_EQ(localization->GetString("world_harbour"), "world_harbour") << "no text of a refused bundle";
  }
}

}  // namespace
