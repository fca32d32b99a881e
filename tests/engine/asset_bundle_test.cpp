// Asset bundles: a good archive loads and its files become resources; every kind of bad or hostile
// archive is refused with a reason that names what is wrong, and nothing of it is loaded.
#include <gmock/gmock.h>

#include <fstream>

#include "engine/Application.h"
#include "engine/AssetBundle.h"
#include "tests/support/Harness.h"
#include "tests/support/ZipWriter.h"

namespace {

using engine::AssetBundle;
using testing_support::WriteBundle;
using testing_support::WriteZip;
using testing_support::ZipEntry;

// Each test writes its own archives into the harness's data directory, loads them through
// AssetBundle, and checks either the loaded bundle or the text of Reason(). The list of loaded
// bundles is reached through static calls, not through the fixture, so a name still loaded blocks
// a second load and shows up in AllLoaded().
class AssetBundleTest : public ::testing::Test {
 protected:
  std::filesystem::path Path(const char* name) const { return harness.DataDir() / name; }
  testing_support::Harness harness;
};

TEST_F(AssetBundleTest, AGoodBundleLoadsAndItsFilesAreResourcesAfterTheShippedOnes) {
  const auto resources = harness.DataDir() / "resources";
  std::filesystem::create_directories(resources / "Scenes");
  std::ofstream(resources / "Scenes" / "Scene1.json") << "shipped";
  engine::Application::SetResourcesPath(resources);
  // Scene1.json also exists in the resources folder with other text, so the test can tell which
  // copy a lookup returns. Scene6.json exists only in the bundle.
  const std::vector<ZipEntry> files{{"Scenes/Scene6.json", "{\"name\": \"six\"}"},
                                    {"Scenes/Scene1.json", "from the bundle"},
                                    {"Textures/emblem.png", std::string(3000, 'x')}};
  // It stays out of `files`, so the manifest doesn't list it, yet the load must still succeed.
  std::vector<ZipEntry> entries{{"Textures/", "", S_IFDIR | 0755}};  // a folder entry is no file
  entries.insert(entries.end(), files.begin(), files.end());
  entries.push_back(testing_support::Manifest("world6", 3, files));
  ASSERT_TRUE(WriteZip(Path("w.bundle"), entries));
  // The miss before loading shows that the later hit on Scene6.json comes from the bundle.
  EXPECT_FALSE(engine::Application::LoadResource("Scenes/Scene6.json"));
  auto bundle = AssetBundle::LoadFromFile(Path("w.bundle"));
  ASSERT_TRUE(bundle) << bundle.Reason();
  EXPECT_EQ((*bundle)->Name(), "world6");
  EXPECT_EQ((*bundle)->Version(), 3u);
  // ElementsAre is exact about order and count, so neither the folder entry nor manifest.json may
  // appear among the names.
  EXPECT_THAT((*bundle)->FileNames(),
              testing::ElementsAre("Scenes/Scene6.json", "Scenes/Scene1.json", "Textures/emblem.png"));
  EXPECT_EQ((*bundle)->ReadFile("Textures/emblem.png")->size(), 3000u);
  EXPECT_EQ(engine::Application::LoadResource("Scenes/Scene6.json"), "{\"name\": \"six\"}");
  EXPECT_EQ(engine::Application::LoadResource("Scenes/Scene1.json"), "shipped")
      << "the build's own come first";
  EXPECT_EQ(AssetBundle::FindLoaded("world6"), *bundle);

  // The first bundle is still loaded here, so the same file is refused because of its name.
  // Unloading takes its resources away and frees the name for the last load.
  auto again = AssetBundle::LoadFromFile(Path("w.bundle"));
  ASSERT_FALSE(again);
  EXPECT_THAT(again.Reason(), testing::HasSubstr("\"world6\" is loaded already"));
  (*bundle)->Unload();
  EXPECT_FALSE(engine::Application::LoadResource("Scenes/Scene6.json"));
  EXPECT_TRUE(AssetBundle::LoadFromFile(Path("w.bundle"))) << "unloaded, it loads again";
}

TEST_F(AssetBundleTest, BadAndHostileArchivesAreRefusedWithTheirReason) {
  const ZipEntry scene{"Scenes/Scene6.json", "{}"};
  // The list is passed separately from the archive's entries, so a case can make the two disagree,
  // as "listed but missing" and "there but not listed" do.
  const auto manifest = [&](std::vector<ZipEntry> files) { return testing_support::Manifest("w", 1, files); };
  struct Case {
    const char* name;
    std::vector<ZipEntry> entries;
    // Only a part of the refusal's text, matched as a substring.
    const char* reason;
  };
  // 9 << 20 is 9437184 bytes, above the 8388608 allowed for one entry.
  const std::string huge(9u << 20, '\0');  // compresses to almost nothing
  // Several name cases carry no manifest yet expect the complaint about the name, so a bad name
  // has to be reported ahead of the missing manifest. Where a manifest is given, it usually
  // matches the entries, leaving one thing wrong: the link, for example, is listed under its
  // proper name.
  const Case cases[] = {
      {"climbs out",
       {{"../evil.json", "x"}, manifest({{"../evil.json", ""}})},
       "\"../evil.json\" climbs out of the bundle"},
      {"climbs out inside", {{"Scenes/../../evil", "x"}}, "climbs out of the bundle"},
      {"absolute", {{"/etc/evil", "x"}}, "has an absolute name"},
      {"backslash", {{"Scenes\\..\\evil", "x"}}, "has a backslash"},
      {"drive", {{"C:evil", "x"}}, "names a drive"},
      {"empty part", {{"Scenes//x", "x"}}, "empty or \".\" part"},
      {"dot part", {{"./x", "x"}}, "empty or \".\" part"},
      {"control character", {{"Scenes/a\nb", "x"}}, "control character"},
      {"long name", {{std::string(201, 'a'), "x"}}, "longer than 200 bytes"},
      {"link", {{"Scenes/Scene6.json", "/etc/passwd", S_IFLNK | 0777}, manifest({scene})}, "is a link"},
      {"special file", {{"fifo", "", S_IFIFO | 0644}}, "is a special file"},
      {"huge entry", {{"big.bin", huge}, manifest({{"big.bin", ""}})}, "is larger than 8388608 bytes"},
      {"no manifest", {scene}, "has no manifest.json"},
      {"manifest not JSON", {scene, {"manifest.json", "{\"name\": "}}, "manifest.json"},
      {"manifest without name", {scene, {"manifest.json", R"({"version": 1, "files": []})"}}, "\"name\""},
      {"manifest with a path as name",
       {scene, {"manifest.json", R"({"name": "../w", "version": 1, "files": []})"}},
       "\"name\""},
      {"version zero",
       {scene, {"manifest.json", R"({"name": "w", "version": 0, "files": []})"}},
       "\"version\""},
      {"version text",
       {scene, {"manifest.json", R"({"name": "w", "version": "2", "files": []})"}},
       "\"version\""},
      {"listed but missing",
       {manifest({scene})},
       "lists \"Scenes/Scene6.json\", which the archive does not hold"},
      {"there but not listed",
       {scene, {"extra.json", "{}"}, manifest({scene})},
       "\"extra.json\" is not in manifest.json"},
      {"listed twice", {scene, manifest({scene, scene})}, "twice"},
      {"unknown field",
       {scene, {"manifest.json", R"({"name": "w", "version": 1, "files": [], "run": "x"})"}},
       "no field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteZip(Path("bad.bundle"), c.entries));
    auto bundle = AssetBundle::LoadFromFile(Path("bad.bundle"));
    ASSERT_FALSE(bundle);
    EXPECT_THAT(bundle.Reason(), testing::HasSubstr(c.reason));
    // A refused archive must leave nothing registered. This also fails if a bundle from elsewhere
    // in the same process is still loaded.
    EXPECT_TRUE(AssetBundle::AllLoaded().empty());
  }
}

TEST_F(AssetBundleTest, DamagedTruncatedAndNonArchivesAreRefused) {
  ASSERT_TRUE(
      WriteBundle(Path("good.bundle"), "w", 1, {{"Scenes/Scene6.json", std::string(5000, 'a') + "tail"}}));
  std::string bytes;
  {
    std::ifstream in(Path("good.bundle"), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The temporary stream closes at the end of its statement, so the content is on disk before the
  // path is returned to the case table.
  const auto write = [&](const char* name, const std::string& content) {
    std::ofstream(Path(name), std::ios::binary) << content;
    return Path(name);
  };
  struct Case {
    const char* name;
    std::filesystem::path path;
    const char* reason;
  };
  std::string flipped = bytes;
  // A zip local header takes 30 bytes plus the name, here 18, so without an extra field the data
  // starts at offset 48 and byte 60 lies inside it. XOR with a nonzero value always changes the
  // byte. Another entry name or shorter content can move the data away from this offset.
  flipped[60] = static_cast<char>(flipped[60] ^ 0x5a);  // inside the first file's compressed bytes
  // Cutting the file in half loses the zip directory, which sits at the end. A file of zero bytes
  // is expected to count as an archive without entries, hence its different reason.
  const Case cases[] = {
      {"truncated", write("cut.bundle", bytes.substr(0, bytes.size() / 2)), "no whole zip archive"},
      {"damaged", write("flip.bundle", flipped), "damaged"},
      {"not a zip", write("text.bundle", "just some text"), "no whole zip archive"},
      {"empty", write("empty.bundle", ""), "has no manifest.json"},
      {"missing", Path("none.bundle"), "does not exist"},
      {"a folder", harness.DataDir(), "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bundle = AssetBundle::LoadFromFile(c.path);
    ASSERT_FALSE(bundle);
    EXPECT_THAT(bundle.Reason(), testing::HasSubstr(c.reason));
  }
  // The undamaged bundle is used again, so only the lowered cap can cause this refusal.
  engine::BundleLimits small;
  small.maxArchiveBytes = 100;
  EXPECT_THAT(AssetBundle::LoadFromFile(Path("good.bundle"), small).Reason(),
              testing::HasSubstr("larger than 100"));
}

TEST_F(AssetBundleTest, AnAsynchronousLoadCompletesOnALaterTurn) {
  ASSERT_TRUE(WriteBundle(Path("w.bundle"), "world6", 1, {{"a.json", "{}"}}));
  auto request = engine::AssetBundleCreateRequest::LoadFromFileAsync(Path("w.bundle"));
  int completed = 0;
  // Adding the handler after the call is early enough, because the load completes only when the
  // harness steps.
  request->Completed.Add([&] { ++completed; });
  EXPECT_FALSE(request->IsDone());
  EXPECT_EQ(request->Progress(), 0.0f);
  harness.Step();
  EXPECT_EQ(completed, 1);
  ASSERT_TRUE(request->Bundle());
  EXPECT_EQ(request->Progress(), 1.0f);
  // The first request's bundle is still loaded, so this one finishes with a null bundle and the
  // reason in Error().
  auto second = engine::AssetBundleCreateRequest::LoadFromFileAsync(Path("w.bundle"));
  harness.Step();
  EXPECT_FALSE(second->Bundle());
  EXPECT_THAT(second->Error(), testing::HasSubstr("loaded already"));
}

}  // namespace
