// The asset file cache and its downloads: names, meta files from outside, paths that must stay in
// the data folder, and whole downloads from the local services over loopback.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "engine/Application.h"
#include "engine/WebRequest.h"
#include "framework/assets/AssetFileDownloadRequest.h"
#include "framework/assets/AssetsCache.h"
#include "services/Server.h"
#include "tests/support/Harness.h"

namespace {

namespace fs = std::filesystem;
using framework::assets::AssetFileDownloadRequest;
using framework::assets::AssetsCache;
using framework::assets::AssetsRequestStatusCode;
using framework::assets::AssetsUtility;

// Checks the asset file cache against a real data folder, then drives whole downloads from a local
// services server into it. The helpers here write and probe files relative to the harness's data
// folder, and the cache is handed the same relative strings, so a test can arrange the disk behind
// the cache's back and see what the cache makes of it. The download fixture builds on this one and
// adds the server and simulated network time. There, Start has to run before Download, which takes
// its address from the running server.
class AssetsCacheTest : public testing::Test {
 protected:
  fs::path Root() const { return harness_.DataDir(); }
  // Makes the parent folders first, since a file stream does not create them. The temporary stream
  // closes at the end of its statement, so the text is on disk when this returns.
  void Write(const std::string& relative, const std::string& text) {
    const fs::path p = Root() / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  bool Exists(const std::string& relative) const { return fs::exists(Root() / relative); }

  testing_support::Harness harness_;
};

TEST(AssetsUtilityTest, NamesHashesAndTypes) {
  // The slash that ends the base and the one that starts the path collapse into one.
  EXPECT_EQ(AssetsUtility::CombineUri("http://a/b/", "/c/d.png"), "http://a/b/c/d.png");
  EXPECT_THROW(AssetsUtility::CombineUri("", "x"), std::invalid_argument);
  // Leading slashes are dropped so that the result stays relative: joining a path to an absolute
  // one would discard the root on the left.
  EXPECT_EQ(AssetsUtility::GetFilePathInCache("//x/y"), "AssetBundles/x/y");
  EXPECT_EQ(AssetsUtility::GetVariantCachePath("sign", "hd"), "AssetBundles/sign/hd");
  // The hash of the stored names: h1 + h2 * 1566083941 over interleaved UTF-16 units.
  EXPECT_EQ(AssetsUtility::StringHash(""), static_cast<std::int32_t>(5381u + 5381u * 1566083941u));
  // One unit goes into h1 only: 5381 * 33 = 177573, and 177573 ^ 97 = 177604, while h2 keeps its
  // start value 5381. The sums are unsigned, so they wrap, and only the result is cast to a signed
  // number.
  EXPECT_EQ(AssetsUtility::StringHash("a"),
            static_cast<std::int32_t>(((5381u * 33u) ^ 'a') + 5381u * 1566083941u));
  // The second unit goes into h2 instead: 177573 ^ 98 = 177607.
  EXPECT_EQ(AssetsUtility::StringHash("ab"),
            static_cast<std::int32_t>(((5381u * 33u) ^ 'a') + ((5381u * 33u) ^ 'b') * 1566083941u));
  // Hashing stops at the first NUL. The explicit length 3 keeps the NUL and the 'b' in the string;
  // a plain literal would end at 'a' and prove nothing.
  EXPECT_EQ(AssetsUtility::StringHash(std::string("a\0b", 3)), AssetsUtility::StringHash("a"));

  const struct {
    const char* type;
    const char* extension;
  } types[] = {{"video/mp4", ".mp4"},
               {"text/html; charset=utf-8", ".html"},
               {"IMAGE/PNG", ".png"},
               {"image/gif", ".gif"},
               {"image/jpg", ".jpg"},
               {" image/jpeg ;q=1", ".jpg"},
               {"text/plain", ""},
               {"", ""},
               {"image/pngx", ""},
               // A header line's end left on the value (a server or proxy that splits lines badly).
               {"image/png\r\n", ".png"},
               {"\ttext/html\r; charset=utf-8", ".html"}};
  // The type is matched whole, after its parameters and surrounding white space are cut and
  // without regard to case; an unknown type gives an empty extension, not an error.
  for (const auto& t : types)
    EXPECT_EQ(AssetsUtility::ExtensionForMimeType(t.type), t.extension) << t.type;

  EXPECT_EQ(AssetsUtility::CleanUrlFileName("http://h/p/video.mp4?x=1#y"), "video");
  // Percent escapes are not decoded, so %2F cannot turn into a separator: the '%', the dots and
  // the space are dropped, the extension goes, and "a", "2F", "2F", "bc" remain.
  EXPECT_EQ(AssetsUtility::CleanUrlFileName("http://h/p/a%2F..%2Fb c.png"), "a2F2Fbc");
  // An address with no file name still needs a usable one.
  EXPECT_EQ(AssetsUtility::CleanUrlFileName("http://h/"), "file");
  EXPECT_EQ(AssetsUtility::CleanUrlFileName("http://h/" + std::string(500, 'a') + ".png").size(),
            AssetsUtility::MaxUrlNameLength);
}

TEST_F(AssetsCacheTest, DamagedOrHostileMetaFilesReadAsAbsent) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {R"({"fileVersion": 2, "mimeType": "image/png", "fileExtension": ".png"})", true},
      {R"({"fileVersion": 2, "mimeType": null, "fileExtension": ""})", true},
      {R"({"fileVersion": -1, "fileExtension": ""})", false},
      {R"({"fileVersion": "2", "fileExtension": ""})", false},
      {R"({"fileVersion": 2, "fileExtension": "/../../../etc/passwd"})", false},
      {R"({"fileVersion": 2, "fileExtension": ".exe"})", false},
      {R"({"fileVersion": 2, "mimeType": 5})", false},
      {"{not json", false},
      {"[]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A null mimeType is accepted, but a version that is negative or a string, an extension
    // outside the known ones and a mimeType that is a number each make the whole meta count as
    // absent.
    EXPECT_EQ(AssetsCache::ParseMeta(c.text).has_value(), c.valid);
  }
}

TEST_F(AssetsCacheTest, NoOperationTouchesAPathOutsideTheDataFolder) {
  // A sibling of the data folder, named after it, so that a single ".." reaches it.
  const fs::path outside = Root().parent_path() / ("outside-" + Root().filename().string());
  fs::create_directories(outside);
  std::ofstream(outside / "victim.txt") << "keep me";
  // MoveFile does nothing for a file without a meta, so the victim gets a valid one; otherwise the
  // move would be refused for the wrong reason.
  std::ofstream(outside / "victim.txt.meta") << R"({"fileVersion": 1, "fileExtension": ""})";
  // One path climbs out through "..", the other is absolute.
  const std::string escapes[] = {"../" + outside.filename().string() + "/victim.txt",
                                 (outside / "victim.txt").string()};
  for (const auto& path : escapes) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(AssetsCache::Resolve(path));
    AssetsCache::DeleteFile(path, true);
    AssetsCache::MoveFile(path, "Temp/stolen");
    EXPECT_FALSE(AssetsCache::ContainsFile(path));
  }
  // A meta that names an extension climbing out is not used to build a path either.
  Write("Temp/x_1.meta",
        R"({"fileVersion": 1, "fileExtension": "/../../)" + outside.filename().string() + R"(/victim.txt"})");
  AssetsCache::DeleteFile(AssetsCache::ResolveItemPath("Temp/x_1"), true);
  EXPECT_TRUE(fs::exists(outside / "victim.txt"));
  EXPECT_TRUE(fs::exists(outside / "victim.txt.meta"));
  EXPECT_TRUE(fs::exists(Root())) << "the walk up stops at the root";
  // Walking up from an absolute or escaping path ends at once and removes nothing.
  fs::create_directories(outside / "empty" / "deeper");
  // Both folders are empty, so only the check on their location keeps them from being removed.
  AssetsCache::RemoveEmptyParentDirectories((outside / "empty" / "deeper").string());
  AssetsCache::RemoveEmptyParentDirectories("../" + outside.filename().string() + "/empty/deeper");
  EXPECT_TRUE(fs::exists(outside / "empty" / "deeper"));
  // This folder lies beside the data folder, not in it, so the test removes it itself.
  fs::remove_all(outside);
}

TEST_F(AssetsCacheTest, ListingSkipsEmptyMetasKeepsDamagedOnesAndRemovesOnlyTheSuffix) {
  Write("AssetBundles/sign.meta", R"({"fileVersion": 1, "fileExtension": ".png"})");
  Write("AssetBundles/sign.png", "png");
  Write("AssetBundles/my.metaphor/item.meta", R"({"fileVersion": 1, "fileExtension": ""})");
  Write("AssetBundles/empty.meta", "");
  Write("AssetBundles/broken.meta", "{");
  auto items = AssetsCache::GetFilesInDirectory("AssetBundles");
  // Sorted so that the comparison does not depend on the order in which the folder is read.
  std::sort(items.begin(), items.end());
  // The damaged meta is listed by its base path, as no extension can be read from it. Only the
  // final ".meta" is cut: cutting at the first one would turn "my.metaphor/item.meta" into "my".
  EXPECT_EQ(items, (std::vector<std::string>{"AssetBundles/broken", "AssetBundles/my.metaphor/item",
                                             "AssetBundles/sign.png"}));
  EXPECT_TRUE(AssetsCache::GetFilesInDirectory("Nowhere").empty());

  // Deleting an item whose path carries its extension finds the meta at the base path.
  AssetsCache::DeleteFile("AssetBundles/sign.png", true);
  EXPECT_FALSE(Exists("AssetBundles/sign.png"));
  EXPECT_FALSE(Exists("AssetBundles/sign.meta"));
  // This item has a meta but no data file, and deleting it still clears the meta.
  AssetsCache::DeleteFile("AssetBundles/my.metaphor/item", true);
  EXPECT_FALSE(Exists("AssetBundles/my.metaphor")) << "empty parents go";
}

TEST_F(AssetsCacheTest, MoveNeedsTheMetaAndHitsRefreshTheAccessTime) {
  Write("Temp/a", "x");
  AssetsCache::MoveFile("Temp/a", "Temp/b");
  EXPECT_TRUE(Exists("Temp/a")) << "no meta, no move";
  AssetsCache::CreateFileMeta("Temp/a", 3, "text/plain", "");
  // A meta may only be made for a file that exists.
  EXPECT_THROW(AssetsCache::CreateFileMeta("Temp/none", 1, std::nullopt, ""), std::logic_error);
  EXPECT_EQ(AssetsCache::GetFileVersion("Temp/a"), 3u);
  AssetsCache::MoveFile("Temp/a", "Temp/b");
  EXPECT_TRUE(Exists("Temp/b") && Exists("Temp/b.meta") && !Exists("Temp/a"));

  // Access times are set explicitly, so retention works on noatime mounts too.
  harness_.AdvanceWallClock(std::chrono::hours(24 * 30));
  EXPECT_TRUE(AssetsCache::IsCachedVersionUpToDate("Temp/b", 3));
  const auto seen = AssetsCache::GetLastAccessTimeToFile("Temp/b");
  // The clock was moved on by 30 days, so a time that the hit above had not refreshed would be far
  // outside this one second.
  EXPECT_LT(std::chrono::abs(seen - engine::WallClock::Now()), std::chrono::seconds(1));
  EXPECT_FALSE(AssetsCache::IsCachedVersionUpToDate("Temp/b", 4));
}

// A download hands its file to the cache's writer, which names it and writes its meta; the cache
// never shows the state in between, and what is refused is refused at once.
TEST_F(AssetsCacheTest, AQueuedItemIsFinishedInOrderAndReadsAsCachedAtOnce) {
  Write("Temp/item", "picture");
  // A FIFO where the meta's temporary file goes would hold an open for writing until a reader came.
  fs::create_directories(Root() / "Temp");
  // The name has to match the one the cache's writer uses, process id included, or the FIFO would
  // not be in its way.
  ASSERT_EQ(::mkfifo((Root() / ("Temp/item.meta.tmp-" + std::to_string(::getpid()))).c_str(), 0644), 0);
  // The meta path is built on the base name, not on the final name with its extension.
  ASSERT_TRUE(AssetsCache::QueueDownloadedItem("Temp/item", "Temp/item.png", {5, "image/png", ".png"},
                                               "Temp/item.meta"));
  // No wait here: the cache waits for its writer itself.
  EXPECT_EQ(AssetsCache::ResolveItemPath("Temp/item"), "Temp/item.png");
  EXPECT_TRUE(AssetsCache::IsCachedVersionUpToDate("Temp/item", 5));
  EXPECT_TRUE(Exists("Temp/item.png") && Exists("Temp/item.meta") && !Exists("Temp/item"));
  EXPECT_EQ(AssetsCache::GetFilesInDirectory("Temp"), std::vector<std::string>{"Temp/item.png"});

  const struct {
    const char* downloaded;
    const char* file;
    const char* extension;
    const char* why;
  } refused[] = {
      {"Temp/missing", "Temp/missing.png", ".png", "non existing file"},
      {"../outside", "../outside.png", ".png", "invalid cache path"},
      {"Temp/item.png", "Temp/item.png", ".exe", "extension"},
  };
  // The last case names an existing file inside the data folder, so nothing but its extension can
  // get it refused.
  for (const auto& r : refused) {
    SCOPED_TRACE(r.downloaded);
    const auto queued = AssetsCache::QueueDownloadedItem(r.downloaded, r.file, {1, std::nullopt, r.extension},
                                                         std::string(r.downloaded) + ".meta");
    ASSERT_FALSE(queued);
    EXPECT_NE(queued.Reason().find(r.why), std::string::npos) << queued.Reason();
  }
  // Let the writer run dry first; a meta still waiting to be written would otherwise be missed by
  // the check for absence.
  AssetsCache::FinishWrites();
  EXPECT_FALSE(Exists("Temp/missing.meta") || Exists("Temp/item.png.meta"));
  // The refused request for the same item has left its earlier meta alone.
  EXPECT_EQ(AssetsCache::LoadFileMeta("Temp/item.meta")->fileExtension, ".png");
}

// [SECTION] Downloads from the local services

class AssetDownloadTest : public AssetsCacheTest {
 protected:
  void Start(const std::string& faults = "") {
    // Answers land on the frame their simulated latency says: no sleeping, no guessing.
    engine::WebRequests::SetSimulatedTime(true);
    services::ServerOptions options;
    options.contentDir = fs::path(ROADSIDE_CONTENT_DIR) / "services";
    if (!faults.empty()) {
      options.faultsPath = Root() / "faults.json";
      // The faults have to be on disk before the server starts, as it is only given their path.
      std::ofstream(options.faultsPath) << faults;
    }
    std::string error;
    server_ = services::Server::Start(options, error);
    ASSERT_TRUE(server_) << error;
  }

  // Runs one download to its end and returns the finished request, successful or not, for the test
  // to judge. The version passed is 2, which the metas then carry.
  std::shared_ptr<AssetFileDownloadRequest> Download(const std::string& path, const std::string& savePath) {
    auto request = AssetFileDownloadRequest::Create(server_->Url() + path, savePath, 2, 5000);
    int calls = 0;
    // Both callbacks raise one counter, so the checks below hold for either outcome: exactly one
    // call in total, and only once frames run.
    request->StartDownload(
        {}, [&](const auto&) { ++calls; }, [&](const auto&) { ++calls; });
    EXPECT_EQ(calls, 0) << "never inside StartDownload";
    EXPECT_TRUE(harness_.StepUntil([&] { return calls > 0; }, 2000));
    // A few more frames give a second, unwanted callback the chance to show.
    harness_.Step(3);
    EXPECT_EQ(calls, 1);
    return request;
  }

  // Null until Start. As a member of the derived fixture it is destroyed before the harness, so
  // the server goes first.
  std::unique_ptr<services::Server> server_;
};

TEST_F(AssetDownloadTest, TheFileTakesItsTypesExtensionAndTheMetaStaysAtTheBase) {
  // The server is told to send types that disagree with the addresses, which shows that the
  // extension follows the type received: banner.png is saved as .jpg.
  Start(R"({"faults": [{"route": "GET /creatives/diner/banner.png", "contentType": "image/jpeg"},
                       {"route": "GET /pages/host.html", "contentType": "application/x-unknown"}]})");
  auto jpeg = Download("/creatives/diner/banner.png", "Temp/banner_1");
  ASSERT_TRUE(jpeg->IsSuccessful()) << jpeg->Error();
  EXPECT_EQ(jpeg->RelativeSavePath(), "Temp/banner_1.jpg");
  // The cache's writer finishes the item; once it has, file and meta are on the disk as they stay.
  AssetsCache::FinishWrites();
  EXPECT_TRUE(Exists("Temp/banner_1.jpg") && Exists("Temp/banner_1.meta") && !Exists("Temp/banner_1"));
  const auto meta = AssetsCache::LoadFileMeta("Temp/banner_1.meta");
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->fileVersion, 2u);
  EXPECT_EQ(meta->mimeType, "image/jpeg");
  EXPECT_EQ(meta->fileExtension, ".jpg");

  auto unknown = Download("/pages/host.html", "Temp/host_1");
  ASSERT_TRUE(unknown->IsSuccessful());
  // A type with no known extension is no failure: the file keeps its base name and the meta
  // records an empty extension.
  EXPECT_EQ(unknown->RelativeSavePath(), "Temp/host_1");
  EXPECT_EQ(AssetsCache::LoadFileMeta("Temp/host_1.meta")->fileExtension, "");
}

TEST_F(AssetDownloadTest, FailedDownloadsLeaveNeitherFileNorMeta) {
  // One body is cut short and one answer is a 503; the third case asks for a file the test expects
  // to fail without any fault set.
  Start(R"({"faults": [{"route": "GET /creatives/diner/video.mp4", "body": "truncated"},
                       {"route": "GET /creatives/carwash/video.mp4", "status": [503]}]})");
  const struct {
    const char* path;
    AssetsRequestStatusCode status;
  } cases[] = {
      {"/creatives/diner/video.mp4", AssetsRequestStatusCode::BadWebRequest},
      {"/creatives/carwash/video.mp4", AssetsRequestStatusCode::ServerError},
      {"/creatives/none.mp4", AssetsRequestStatusCode::BadWebRequest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = Download(c.path, "Temp/v_1");
    EXPECT_FALSE(r->IsSuccessful());
    EXPECT_EQ(r->StatusCode(), c.status);
    // Looks for the file under its base name and its typed name, so a leftover shows whether or
    // not it had been renamed.
    EXPECT_FALSE(Exists("Temp/v_1") || Exists("Temp/v_1.mp4") || Exists("Temp/v_1.meta"));
  }
}

}  // namespace
