// The assets service over the local services: the start-up clean, one download per variant,
// temporary files by URL, and callbacks that never run inside the call that asked.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/Application.h"
#include "engine/AssetBundle.h"
#include "engine/WebRequest.h"
#include "framework/assets/AssetsService.h"
#include "framework/core/Core.h"
#include "framework/core/FrameHost.h"
#include "services/Server.h"
#include "tests/framework/Capture.h"
#include "tests/support/Harness.h"
#include "tests/support/ZipWriter.h"

namespace {

namespace fs = std::filesystem;
using framework::assets::AssetFileDownloadRequest;
using framework::assets::AssetsCache;
using framework::assets::AssetsRequestStatusCode;
using framework::assets::AssetsService;
using framework::assets::AssetsUtility;
using framework::assets::IAssetsService;
using framework::core::Core;

// Shared fixture. A test first writes whatever the cache should already hold, then calls
// StartService, because the start-up clean runs in there. Members are destroyed in reverse order
// of declaration, so the harness goes before the server.
class AssetsServiceTest : public testing::Test {
 protected:
  // Starts a real local server over the repository's content folder. A fatal failure in SetUp
  // makes gtest skip the test body, so tests may use server_ without checking it.
  void SetUp() override {
    engine::WebRequests::SetSimulatedTime(true);
    services::ServerOptions options;
    options.contentDir = fs::path(ROADSIDE_CONTENT_DIR) / "services";
    std::string error;
    server_ = services::Server::Start(options, error);
    ASSERT_TRUE(server_) << error;
  }
  // Runs before the fixture's members are destroyed, so the services shut down while the harness
  // and the server still exist.
  void TearDown() override { Core::ShutDown(); }

  // Writes below the data folder and creates missing parent folders. The stream is a temporary
  // that closes at the end of its statement, so the bytes are in the file when this returns.
  void Write(const std::string& relative, const std::string& text) {
    const fs::path p = harness_.DataDir() / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  // Follows links, so a link whose target is gone counts as missing. Use TypeOf where the entry
  // itself matters.
  bool Exists(const std::string& relative) const { return fs::exists(harness_.DataDir() / relative); }
  // Looks at the entry without following it, so a link shows as a link and not as the file or
  // folder it names. A missing entry gives not_found.
  fs::file_type TypeOf(const std::string& relative) const {
    return fs::symlink_status(harness_.DataDir() / relative).type();
  }
  // Reads the file straight from the content folder and not over HTTP, so it makes no request that
  // would upset a test's count. A file that can't be opened gives an empty string.
  std::string ServerFile(const std::string& relative) const {
    std::ifstream in(fs::path(ROADSIDE_CONTENT_DIR) / "services" / relative, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  // Steps until every request is done; all must succeed.
  void Finish(const std::vector<std::shared_ptr<framework::assets::TextureRequest>>& requests) {
    // A failed ASSERT returns from this helper only. The calling test runs on, which is why
    // callers still check LoadedTexture before they use it.
    ASSERT_TRUE(harness_.StepUntil(
        [&] {
          return std::all_of(requests.begin(), requests.end(), [](const auto& r) { return r->IsDone(); });
        },
        600));
    for (const auto& r : requests)
      EXPECT_TRUE(r->IsSuccessful()) << r->Error();
  }

  // Brings the service up in a fixed order: configuration, type registration, Initialize, then the
  // lookup. "sign" has a default variant that needs version 2; "skins" has only the named variant
  // "hd" and so no default.
  IAssetsService& StartService() {
    // The first raw string stops just after the opening quote of the url value. The server's
    // address is joined in at run time and the next piece adds /assets and closes the quote, so
    // "station/sign.png" is served from assets/station/sign.png in the content folder.
    const std::string config = R"({"CoreAssets": {"timeout": 5000, "temporaryResourcesRetention": 7,
        "serverConfig": {"url": ")" +
                               server_->Url() + R"(/assets"},
        "resources": [{"identifier": "sign", "defaultVariant": {"requiredVersion": 2, "serverRelativePath": "station/sign.png"}},
                      {"identifier": "skins", "variants": [{"identifier": "hd", "serverRelativePath": "station/sign.png"}]}]}})";
    EXPECT_TRUE(Core::Config().LoadFromText(config));
    Core::Types().Register<AssetsService, IAssetsService>();
    Core::Initialize();
    auto* service = Core::GetService<IAssetsService>();
    EXPECT_TRUE(service);
    return *service;
  }

  std::unique_ptr<services::Server> server_;
  testing_support::Harness harness_;
};

// Covers both folders in one start: AssetBundles is judged by what the configuration names, Temp
// by when an item was last used.
TEST_F(AssetsServiceTest, StartUpCleanKeepsConfiguredItemsWithTheirExtensionAndDropsTheRest) {
  // Version 2 equals what the configuration requires of "sign", so the kept item must also count
  // as up to date below.
  const std::string meta = R"({"fileVersion": 2, "mimeType": "image/png", "fileExtension": ".png"})";
  Write("AssetBundles/sign.png", "png");
  Write("AssetBundles/sign.meta", meta);
  Write("AssetBundles/old.png", "png");
  Write("AssetBundles/old.meta", meta);
  // Not valid JSON and with no item beside it: a meta that can't be read has to go too, and must
  // not stop the clean.
  Write("AssetBundles/broken.meta", "{{{");
  Write("Temp/fresh_1.png", "png");
  Write("Temp/fresh_1.meta", meta);
  Write("Temp/stale_1.png", "png");
  Write("Temp/stale_1.meta", meta);
  // Last used 8 days ago (on the device clock) against 7 days of retention.
  AssetsCache::Touch("Temp/stale_1.png");
  // The clock moves between the two touches, so at start-up stale_1 is 8 days old and fresh_1 is 0
  // days old, one on each side of the 7-day limit.
  harness_.AdvanceWallClock(std::chrono::hours(24 * 8));
  AssetsCache::Touch("Temp/fresh_1.png");

  auto& service = StartService();
  EXPECT_TRUE(Exists("AssetBundles/sign.png") && Exists("AssetBundles/sign.meta"));
  EXPECT_FALSE(Exists("AssetBundles/old.png"));
  EXPECT_FALSE(Exists("AssetBundles/old.meta"));
  EXPECT_FALSE(Exists("AssetBundles/broken.meta"));
  EXPECT_TRUE(Exists("Temp/fresh_1.png"));
  // The two checks are joined with "or" inside EXPECT_FALSE, so the file and its meta must both be
  // gone.
  EXPECT_FALSE(Exists("Temp/stale_1.png") || Exists("Temp/stale_1.meta"));
  EXPECT_TRUE(service.IsResourceUpToDate("sign")) << "an item stored with its extension is found";
  EXPECT_EQ(service.GetCachedResourcePath("sign"), (harness_.DataDir() / "AssetBundles/sign.png").string());
}

// A run killed mid-download leaves "<item>.part-<pid>-<n>" beside the item; the next start removes
// those of other processes, wherever they are in the cache, and nothing that only looks alike.
TEST_F(AssetsServiceTest, StartUpCleanRemovesDownloadsAnotherRunLeftUnfinished) {
  // Any number other than this process's own id will do, since the names are only compared; id + 1
  // is sure to differ.
  const std::string other = std::to_string(::getpid() + 1);
  const std::string mine = std::to_string(::getpid());
  // Both follow the full pattern with a foreign id. The second lies one folder deeper, so a clean
  // that lists just the top level would miss it.
  const std::vector<std::string> leftovers = {"Temp/clip_12.part-" + other + "-3",
                                              "AssetBundles/skins/hd.part-" + other + "-17"};
  // Each name breaks one part of the pattern: the id is this process's own, the id is a word, the
  // last number is missing, or the last number has a letter after it.
  const std::vector<std::string> kept = {"Temp/clip_13.part-" + mine + "-4", "Temp/notes.part-one-2",
                                         "Temp/a.part-" + other, "Temp/a.part-" + other + "-2x"};
  for (const auto& name : leftovers)
    Write(name, "half");
  for (const auto& name : kept)
    Write(name, "keep");
  // A link named like one is not followed: what it names stays.
  Write("outside.txt", "not the cache's");
  // The link's own name fits the pattern exactly, so the clean does pick it out. The test checks
  // that the target survives and says nothing about the link itself.
  fs::create_symlink(harness_.DataDir() / "outside.txt",
                     harness_.DataDir() / ("Temp/link.part-" + other + "-5"));
  // Must exist before StartService, because the lines it has to catch are logged during start-up.
  framework_tests::ConsoleCapture console;

  StartService();
  for (const auto& name : leftovers)
    EXPECT_FALSE(Exists(name)) << name;
  for (const auto& name : kept)
    EXPECT_TRUE(Exists(name)) << name;
  EXPECT_TRUE(Exists("outside.txt"));
  // A superset match lets start-up log other lines and leaves the order of the two removals open.
  EXPECT_THAT(console.Texts(engine::LogType::Log),
              testing::IsSupersetOf({"Removed an unfinished download from the cache: " + leftovers[0],
                                     "Removed an unfinished download from the cache: " + leftovers[1]}));
}

// Two loads of the same variant in one turn: the first does the download, while the second ends
// with a status of its own and does not wait for the first.
TEST_F(AssetsServiceTest, OneDownloadPerVariantAndTexturesLoadFromWhatArrived) {
  auto& service = StartService();
  auto first = service.LoadTexture("sign");
  auto second = service.LoadTexture("sign");
  EXPECT_FALSE(second->IsDone()) << "outcomes come on a later turn";
  // One step is enough for the second request, as its outcome needs no answer from the server. The
  // first may take many more.
  harness_.Step();
  EXPECT_TRUE(second->IsDone());
  EXPECT_EQ(second->StatusCode(), AssetsRequestStatusCode::AlreadyDownloading);
  ASSERT_TRUE(harness_.StepUntil([&] { return first->IsDone(); }, 600));
  EXPECT_TRUE(first->IsSuccessful()) << first->Error();
  ASSERT_TRUE(first->LoadedTexture());
  EXPECT_EQ(first->LoadedTexture()->format, "png");
  EXPECT_TRUE(service.IsResourceUpToDate("sign"));
  EXPECT_FALSE(service.IsDownloadingResource("sign"));
  // An unknown identifier is a caller's mistake and throws; it is not reported as "not up to
  // date".
  EXPECT_THROW(service.IsResourceUpToDate("nothing"), std::invalid_argument);
  EXPECT_THROW(service.IsResourceUpToDate("skins"), std::invalid_argument) << "no default variant chosen";
  // The same call on "skins" that threw now has a variant to look at. It returns false because
  // nothing has been downloaded for "hd".
  service.AddDefaultVariant("hd");
  EXPECT_FALSE(service.IsResourceUpToDate("skins"));
}

TEST_F(AssetsServiceTest, TemporaryFilesAreCachedByUrlAndAnEmptyUrlFailsWithoutARequest) {
  auto& service = StartService();
  const std::string url = server_->Url() + "/creatives/diner/video.mp4";
  std::vector<std::string> outcomes;
  // Builds a callback that notes which of the two outcomes ran and with what. The vector is held
  // by reference because callbacks run on later steps; the label is a string literal, so keeping
  // its pointer is fine.
  const auto record = [&](const char* what) {
    return [&outcomes, what](const std::shared_ptr<AssetFileDownloadRequest>& r) {
      outcomes.push_back(std::string(what) + (r ? " " + r->DestinationPath() : " null"));
    };
  };
  service.DownloadTemporaryResource("", 1, nullptr, record("ok"), record("failed"));
  service.DownloadTemporaryResource(url, 1, nullptr, record("ok"), record("failed"));
  // Both calls have returned, even the one with the empty URL that can't succeed, and still no
  // callback has run.
  EXPECT_TRUE(outcomes.empty());
  ASSERT_TRUE(harness_.StepUntil([&] { return outcomes.size() == 2; }, 600));
  // The empty URL fails first and hands its callback a null request, so callbacks must check the
  // pointer before using it.
  EXPECT_EQ(outcomes[0], "failed null");
  EXPECT_TRUE(outcomes[1].starts_with("ok ") && outcomes[1].ends_with(".mp4")) << outcomes[1];
  EXPECT_TRUE(service.IsTemporaryResourceUpToDate(url, 1));
  // The cached copy was stored as version 1, so asking for version 2 of the same URL finds it too
  // old.
  EXPECT_FALSE(service.IsTemporaryResourceUpToDate(url, 2));

  // The count is taken after the first download. If it is unchanged after the next call, the file
  // came from the cache.
  const std::size_t requests = server_->Requests().size();
  service.DownloadTemporaryResource(url, 1, nullptr, record("ok"), record("failed"));
  harness_.Step();
  EXPECT_EQ(outcomes.back(), outcomes[1]) << "served from the cache";
  EXPECT_EQ(server_->Requests().size(), requests);
  service.DeleteTemporaryResource(url);
  EXPECT_FALSE(service.GetCachedTemporaryResourcePath(url));
}

// A temporary file's bound holds for its cached copy too: one an earlier run kept under a larger
// bound is not served but asked for again, and an answer past the bound fails and leaves nothing.
TEST_F(AssetsServiceTest, ATemporaryFileLargerThanItsBoundIsNeitherServedFromTheCacheNorKept) {
  framework_tests::ConsoleCapture console;
  auto& service = StartService();
  const std::string url = server_->Url() + "/creatives/diner/video.mp4";
  // Guards the test's own premise: if the sample were 1000 bytes or smaller, the bound used below
  // would never be exceeded.
  ASSERT_GT(ServerFile("creatives/diner/video.mp4").size(), 1000u);
  std::vector<std::string> outcomes;
  // Records the error text instead of the path. A success has no error, so it shows as "ok " with
  // the space left at the end.
  const auto record = [&](const char* what) {
    return [&outcomes, what](const std::shared_ptr<AssetFileDownloadRequest>& r) {
      outcomes.push_back(std::string(what) + " " + (r ? r->Error() : "null"));
    };
  };
  // No bound is passed here, so the whole file is cached and becomes the oversized copy the next
  // call meets.
  service.DownloadTemporaryResource(url, 1, nullptr, record("ok"), record("failed"));
  ASSERT_TRUE(harness_.StepUntil([&] { return outcomes.size() == 1; }, 600));
  ASSERT_EQ(outcomes[0], "ok ");
  const std::size_t requests = server_->Requests().size();

  // URL and version are the same as before, so without the bound this would be a cache hit. The
  // bound of 1000 is the one difference.
  service.DownloadTemporaryResource(url, 1, nullptr, record("ok"), record("failed"), 1000);
  ASSERT_TRUE(harness_.StepUntil([&] { return outcomes.size() == 2; }, 600));
  EXPECT_EQ(outcomes[1], "failed The answer is larger than 1000 bytes");
  EXPECT_EQ(server_->Requests().size(), requests + 1) << "asked again, not served from the cache";
  // The earlier copy is gone as well: the failed download does not leave the old file behind as if
  // it were still good.
  EXPECT_FALSE(service.IsTemporaryResourceUpToDate(url, 1));
  EXPECT_FALSE(service.GetCachedTemporaryResourcePath(url));
  EXPECT_EQ(
      console.Count("The cached copy of \"" + url + "\" is larger than 1000 bytes; it is downloaded again."),
      1);
}

// [SECTION] Links out of the data folder

// A folder beside the data folder that the cache must never reach, filled with files shaped like
// cache items. Freeze records its entries' bytes, then sets every time to a known one and records
// kinds and times (by lstat, so taking them opens no file); ExpectUntouched compares in that order,
// because reading the bytes moves access times itself.
class OutsideFolder {
 public:
  // The name is built from the data folder's own name, so it sits beside that folder and two data
  // folders under one parent get different outside folders.
  explicit OutsideFolder(const fs::path& dataDir)
      : root_(dataDir.parent_path() / ("outside-" + dataDir.filename().string())) {
    fs::create_directories(root_);
  }
  // The error_code overload keeps a failed removal from throwing out of a destructor, which would
  // end the test program.
  ~OutsideFolder() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const fs::path& Path() const { return root_; }
  void Write(const std::string& relative, const std::string& text) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative, std::ios::binary) << text;
  }
  // Call this after the last Write; anything written later would show up as a change. Tests choose
  // the time so that the clean would see the files as old or as fresh.
  void Freeze(engine::WallClock::TimePoint time) {
    bytes_ = Bytes();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    // The first entry is the access time and the second the modify time, both set to the same
    // moment. 1500000123 ns splits into 1 s and 500000123 ns.
    const timespec times[2] = {{ns / 1000000000, ns % 1000000000}, {ns / 1000000000, ns % 1000000000}};
    for (const auto& entry : fs::recursive_directory_iterator(root_))
      ::utimensat(AT_FDCWD, entry.path().c_str(), times, AT_SYMLINK_NOFOLLOW);
    ::utimensat(AT_FDCWD, root_.c_str(), times, 0);
    // Taken after the times are set, so the record holds the chosen time and not the one left by
    // writing or reading the files.
    stamps_ = Stamps();
  }
  void ExpectUntouched() const {
    EXPECT_EQ(Stamps(), stamps_) << "entries, kinds and times outside the data folder";
    EXPECT_EQ(Bytes(), bytes_) << "bytes outside the data folder";
  }

 private:
  // Kind, access and modify time of every entry (with the folder itself as "."). A folder's access
  // time is left out: listing it to take these moves it; its modify time shows entries added or gone.
  std::map<std::string, std::string> Stamps() const {
    std::map<std::string, std::string> out;
    const auto stamp = [&](const fs::path& path, const std::string& name) {
      struct stat st {};
      ::lstat(path.c_str(), &st);
      const bool folder = S_ISDIR(st.st_mode);
      // The kind bits, then access time, then modify time. On Linux a regular file stamped at 5 s
      // reads "32768 5.0 5.0" and a folder "16384 - 5.0". Nanoseconds are not padded, which does
      // no harm because the strings are only compared for equality.
      out[name] =
          std::to_string(st.st_mode & S_IFMT) + " " +
          (folder ? "-" : std::to_string(st.st_atim.tv_sec) + "." + std::to_string(st.st_atim.tv_nsec)) +
          " " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    };
    stamp(root_, ".");
    for (const auto& entry : fs::recursive_directory_iterator(root_))
      stamp(entry.path(), entry.path().lexically_relative(root_).string());
    return out;
  }
  // Contents of the regular files by relative path. Folders are skipped here and are covered by
  // Stamps; an empty file is kept as an empty string, so its loss would still show.
  std::map<std::string, std::string> Bytes() const {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      out[entry.path().lexically_relative(root_).string()] = text.str();
    }
    return out;
  }

  fs::path root_;
  std::map<std::string, std::string> bytes_, stamps_;
};

// Looks at warnings only, so a count of 1 also proves the level of the line. A line counts once
// however often it holds the text.
int CountContaining(const framework_tests::ConsoleCapture& console, const std::string& text) {
  const auto lines = console.Texts(engine::LogType::Warning);
  return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                        [&](const std::string& l) { return l.find(text) != l.npos; }));
}

constexpr const char* kPngMeta = R"({"fileVersion": 2, "mimeType": "image/png", "fileExtension": ".png"})";
// Decodes as a PNG, and is not what the server has.
const std::string kForeignPng = std::string("\x89PNG\r\n\x1a\n", 8) + "not from the server";

// One of the cache's own folders replaced by a link to a folder outside, holding what the start-up
// clean would delete (unconfigured items, a folder of one, items unused for a month).
class LinkedCacheFolderTest : public AssetsServiceTest, public testing::WithParamInterface<const char*> {};

TEST_P(LinkedCacheFolderTest, TheLinkGoesAndNeitherTheCleanNorDownloadsReachThroughIt) {
  const std::string folder = GetParam();
  OutsideFolder outside(harness_.DataDir());
  outside.Write("old.png", "png");
  outside.Write("old.meta", kPngMeta);
  outside.Write("stale_1.png", "png");
  outside.Write("stale_1.meta", kPngMeta);
  outside.Write("deep/item", "x");
  // An item with an empty extension: its file is plainly "item", which matches the entry written
  // just above.
  outside.Write("deep/item.meta", R"({"fileVersion": 1, "fileExtension": ""})");
  // 30 days is well past the 7-day retention, so a clean that followed the link would have reason
  // to delete these files.
  outside.Freeze(engine::WallClock::Now() - std::chrono::hours(24 * 30));
  // The cache folder must not exist yet, or creating the link would throw. The link itself lies in
  // the data folder, so making it leaves the frozen folder as it was.
  fs::create_directory_symlink(outside.Path(), harness_.DataDir() / folder);

  framework_tests::ConsoleCapture console;
  auto& service = StartService();
  const std::string url = server_->Url() + "/creatives/diner/banner.png";
  // Downloads into both folders, then a read of the first from the cache.
  Finish({service.LoadTemporaryTexture(url, 1), service.LoadTexture("sign")});
  const auto fromCache = service.LoadTemporaryTexture(url, 1);
  Finish({fromCache});
  ASSERT_TRUE(fromCache->LoadedTexture());
  // Comparing bytes, and not just success, shows the texture came from the server's file and not
  // from the files behind the link.
  EXPECT_EQ(fromCache->LoadedTexture()->bytes, ServerFile("creatives/diner/banner.png"));

  outside.ExpectUntouched();
  EXPECT_EQ(TypeOf(folder), fs::file_type::directory) << "a real folder in the link's place";
  EXPECT_EQ(TypeOf("Temp"), fs::file_type::directory);
  // value_or turns a missing path into an empty one, whose status is not_found, so the check fails
  // cleanly instead of reading an empty optional.
  EXPECT_EQ(fs::symlink_status(service.GetCachedTemporaryResourcePath(url).value_or("")).type(),
            fs::file_type::regular);
  EXPECT_EQ(service.GetCachedResourcePath("sign"), (harness_.DataDir() / "AssetBundles/sign.png").string());
  EXPECT_EQ(CountContaining(console, "Removed the symbolic link '" + folder + "' from the asset cache"), 1);
}

INSTANTIATE_TEST_SUITE_P(Folders, LinkedCacheFolderTest, testing::Values("AssetBundles", "Temp"),
                         [](const auto& info) { return std::string(info.param); });

// One cached file replaced by a link to a file outside that would pass for it.
struct LinkedItem {
  // Also the suffix of the test's name, which gtest limits to letters, digits and underscores.
  const char* name;
  bool temporary;     // the banner by URL, else the configured "sign"
  const char* which;  // the item's file (".png") or its meta (".meta") is the link
};

// gtest finds this by argument lookup when it prints a parameter. Without it a failure would show
// the struct's raw bytes, pointers included.
void PrintTo(const LinkedItem& item, std::ostream* out) {
  *out << item.name;
}

class LinkedCacheItemTest : public AssetsServiceTest, public testing::WithParamInterface<LinkedItem> {};

TEST_P(LinkedCacheItemTest, IsRemovedAndTheItemIsDownloadedAgainWithoutTouchingItsTarget) {
  const LinkedItem& c = GetParam();
  const std::string url = server_->Url() + "/creatives/diner/banner.png";
  // An empty optional stands for "no metadata known", so the path comes without an extension and
  // the test can add ".png" or ".meta" itself.
  std::optional<framework::assets::AssetMetadata> none;
  const std::string base =
      c.temporary ? AssetsUtility::GetTemporaryCachePathForUrl(url, none) : "AssetBundles/sign";
  // A complete item from an earlier run, then one half of it swapped for a link.
  Write(base + ".png", kForeignPng);
  Write(base + ".meta", kPngMeta);
  OutsideFolder outside(harness_.DataDir());
  // The target holds exactly what the replaced half held, so its content gives no reason to reject
  // it; being a link is all that sets it apart.
  outside.Write(std::string("victim") + c.which, std::string(c.which) == ".png" ? kForeignPng : kPngMeta);
  // Used yesterday: fresh for the clean, so only a touch or a read would move it.
  outside.Freeze(engine::WallClock::Now() - std::chrono::hours(24));
  const std::string link = base + c.which;
  // create_symlink fails on a path that exists, so the regular file has to go first.
  fs::remove(harness_.DataDir() / link);
  fs::create_symlink(outside.Path() / (std::string("victim") + c.which), harness_.DataDir() / link);

  framework_tests::ConsoleCapture console;
  auto& service = StartService();
  // Counted after start-up, so the difference checked below comes from this one load.
  const std::size_t requests = server_->Requests().size();
  const auto load = c.temporary ? service.LoadTemporaryTexture(url, 1) : service.LoadTexture("sign");
  Finish({load});
  ASSERT_TRUE(load->LoadedTexture());
  EXPECT_EQ(load->LoadedTexture()->bytes,
            ServerFile(c.temporary ? "creatives/diner/banner.png" : "assets/station/sign.png"))
      << "downloaded again, not served from the link";
  EXPECT_EQ(server_->Requests().size(), requests + 1);

  outside.ExpectUntouched();
  // Both halves must be regular files again, whichever of them was the link, since the new
  // download writes the item and its meta.
  EXPECT_EQ(TypeOf(base + ".png"), fs::file_type::regular);
  EXPECT_EQ(TypeOf(base + ".meta"), fs::file_type::regular);
  EXPECT_EQ(CountContaining(console, "Removed the symbolic link '" + link + "' from the asset cache"), 1);
}

INSTANTIATE_TEST_SUITE_P(Items, LinkedCacheItemTest,
                         testing::Values(LinkedItem{"TemporaryFile", true, ".png"},
                                         LinkedItem{"TemporaryMeta", true, ".meta"},
                                         LinkedItem{"ConfiguredFile", false, ".png"},
                                         LinkedItem{"ConfiguredMeta", false, ".meta"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The data folder itself a link: not the cache's to remove, so the cache refuses to work there.
TEST_F(AssetsServiceTest, ADataFolderThatIsALinkTurnsTheCacheOffWithALogLine) {
  OutsideFolder outside(harness_.DataDir());
  outside.Write("AssetBundles/old.png", "png");
  outside.Write("AssetBundles/old.meta", kPngMeta);
  outside.Write("Temp/stale_1.png", "png");
  outside.Write("Temp/stale_1.meta", kPngMeta);
  outside.Freeze(engine::WallClock::Now() - std::chrono::hours(24 * 30));
  const fs::path linked = harness_.DataDir() / "linked";
  fs::create_directory_symlink(outside.Path(), linked);
  // Set before StartService, so the start-up clean already meets the link and the downloads after
  // it do too.
  engine::Application::SetPersistentDataPath(linked);

  framework_tests::ConsoleCapture console;
  auto& service = StartService();
  const std::string url = server_->Url() + "/creatives/diner/banner.png";
  const auto temporary = service.LoadTemporaryTexture(url, 1);
  const auto configured = service.LoadTexture("sign");
  ASSERT_TRUE(harness_.StepUntil([&] { return temporary->IsDone() && configured->IsDone(); }, 600));
  EXPECT_FALSE(temporary->IsSuccessful());
  // The failure is reported as one of saving, so a caller can tell it from a failed download.
  EXPECT_EQ(temporary->StatusCode(), AssetsRequestStatusCode::ResourceSaveFailed);
  EXPECT_FALSE(configured->IsSuccessful());
  EXPECT_FALSE(service.GetCachedTemporaryResourcePath(url));
  // Put back before the last checks, so the rest of the test and the tear-down work with the
  // harness's real folder again.
  engine::Application::SetPersistentDataPath(harness_.DataDir());

  outside.ExpectUntouched();
  // One line in all, although the clean and both loads ran into the same link.
  EXPECT_EQ(CountContaining(
                console, "The asset cache is off: its folder '" + linked.string() + "' is a symbolic link"),
            1);
}

}  // namespace

// [SECTION] Bundles

class AssetsBundleTest : public AssetsServiceTest {
 protected:
  // Replaces the base SetUp to serve a folder the test can fill. It lies in the data folder but
  // beside AssetBundles and Temp, so it is apart from the cached files.
  void SetUp() override {
    engine::WebRequests::SetSimulatedTime(true);
    content_ = harness_.DataDir() / "server";
    fs::create_directories(content_ / "assets" / "bundles");
    services::ServerOptions options;
    options.contentDir = content_;
    std::string error;
    server_ = services::Server::Start(options, error);
    ASSERT_TRUE(server_) << error;
  }
  // Hides the base version, which isn't virtual, and configures one bundle. Its identifier "world"
  // differs from the name inside the bundle, "world6", so a mix-up of the two would show.
  IAssetsService& StartService() {
    const std::string config = R"({"CoreAssets": {"timeout": 5000, "serverConfig": {"url": ")" +
                               server_->Url() +
                               R"(/assets"}, "resources": [{"identifier": "world", "defaultVariant":
                               {"requiredVersion": 2, "serverRelativePath": "bundles/w.bundle", "resourceName": "world6"}}]}})";
    EXPECT_TRUE(Core::Config().LoadFromText(config));
    Core::Types().Register<AssetsService, IAssetsService>();
    Core::Initialize();
    return *Core::GetService<IAssetsService>();
  }
  // Serves a bundle at /assets/bundles/<file>.
  void Serve(const std::string& file, const std::string& name, unsigned version,
             std::vector<testing_support::ZipEntry> files = {{"Scenes/Scene6.json", "{}"}}) {
    ASSERT_TRUE(testing_support::WriteBundle(content_ / "assets" / "bundles" / file, name, version, files));
  }
  // Steps until the request is done and hands it back so calls can be nested. It uses EXPECT
  // because ASSERT needs a void function; after a timeout the returned request is still
  // unfinished.
  std::shared_ptr<framework::assets::BundleRequest> Done(
      std::shared_ptr<framework::assets::BundleRequest> request) {
    EXPECT_TRUE(harness_.StepUntil([&] { return request->IsDone(); }, 600));
    return request;
  }
  fs::path content_;
};

// Follows one bundle through its three sources: the server, then memory while it is loaded, then
// the cache once it is unloaded.
TEST_F(AssetsBundleTest, ABundleComesThroughTheCacheWithItsVersionAndIsFoundInMemoryOrTheCacheAfterwards) {
  Serve("w.bundle", "world6", 2);
  auto& service = StartService();
  framework_tests::ConsoleCapture console;
  EXPECT_FALSE(service.IsBundleUpToDate("world"));
  int finished = 0;
  auto first = Done(service.LoadBundle("world", {}, [&](const auto&) { ++finished; }));
  ASSERT_TRUE(first->IsSuccessful()) << first->Error();
  EXPECT_EQ(finished, 1);
  ASSERT_TRUE(first->Bundle());
  EXPECT_EQ(first->Bundle()->Name(), "world6");
  EXPECT_TRUE(first->Bundle()->IsLoaded());
  EXPECT_TRUE(service.IsBundleUpToDate("world")) << "the cache's meta holds the required version";
  EXPECT_EQ(AssetsCache::GetFileVersion("AssetBundles/world"), 2u);

  const auto requests = server_->RequestCount();
  auto again = Done(service.LoadBundle("world"));
  EXPECT_EQ(again->Bundle(), first->Bundle());
  EXPECT_THAT(console.Texts(), testing::Contains("Loading asset bundle \"world6\" from memory..."));
  // While the bundle stays loaded, memory answers first, so it has to be unloaded before the cache
  // can be tested.
  first->Bundle()->Unload();
  auto cached = Done(service.LoadBundle("world"));
  ASSERT_TRUE(cached->IsSuccessful()) << cached->Error();
  EXPECT_NE(cached->Bundle(), first->Bundle());
  EXPECT_THAT(console.Texts(), testing::Contains("Loading resource \"world\" from local cache..."));
  // The count was taken before the load from memory, so this one check covers both repeated loads.
  EXPECT_EQ(server_->RequestCount(), requests) << "nothing was downloaded again";

  // Unloading and deleting empties both other sources, so the next call has to download.
  cached->Bundle()->Unload();
  service.DeleteCachedBundle("world");
  EXPECT_FALSE(service.IsBundleUpToDate("world"));
  bool downloaded = false;
  service.DownloadBundle("world", {}, {}, [&](const auto&) { downloaded = true; }, {});
  ASSERT_TRUE(harness_.StepUntil([&] { return downloaded; }, 600));
  EXPECT_TRUE(service.IsBundleUpToDate("world"));
  EXPECT_FALSE(engine::AssetBundle::FindLoaded("world6")) << "downloading alone loads nothing";
}

TEST_F(AssetsBundleTest, ABundleTheEngineRefusesFailsTheRequestWithALogLineNamingWhy) {
  struct Case {
    const char* name;
    std::function<void()> serve;
    const char* logged;
  };
  // Writes the archive exactly as given, without WriteBundle, so entries that a proper bundle
  // would not hold can be served.
  const auto raw = [this](std::vector<testing_support::ZipEntry> entries) {
    ASSERT_TRUE(testing_support::WriteZip(content_ / "assets" / "bundles" / "w.bundle", entries));
  };
  const Case cases[] = {
      {"climbs out",
       [&] {
         raw({{"../../escape.json", "{}"}});
       },
       "\"../../escape.json\" climbs out of the bundle"},
      {"a link",
       [&] {
         // The mode marks the entry as a symbolic link, and for such an entry the content is the
         // path it points to.
         raw({{"Scenes/Scene6.json", "/etc/passwd", S_IFLNK | 0777}});
       },
       "is a link"},
      {"an older version", [&] { Serve("w.bundle", "world6", 1); }, "is version 1, below the required 2"},
      {"no zip", [&] { std::ofstream(content_ / "assets" / "bundles" / "w.bundle") << "<html>"; },
       "no whole zip archive"},
  };
  auto& service = StartService();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.serve();
    // Without this a copy cached in an earlier round could be used in place of the file just
    // served.
    service.DeleteCachedBundle("world");
    // A new capture for each case, so a line logged for an earlier case can't satisfy this one.
    framework_tests::ConsoleCapture console;
    auto request = Done(service.LoadBundle("world"));
    EXPECT_FALSE(request->IsSuccessful());
    EXPECT_FALSE(request->Bundle());
    EXPECT_EQ(request->StatusCode(), AssetsRequestStatusCode::ResourceLoadFailed);
    // The request gives the same text in all four cases; only the log tells them apart.
    EXPECT_EQ(request->Error(),
              "Requested asset bundle cannot be loaded. Make sure it has not been loaded already.");
    EXPECT_THAT(console.Texts(), testing::Contains(testing::HasSubstr(c.logged)));
    // A refused bundle must not stay registered, or it would block or answer the next round's
    // load.
    EXPECT_TRUE(engine::AssetBundle::AllLoaded().empty());
  }
}

TEST_F(AssetsBundleTest, ATemporaryBundleIsCachedByItsUrlAndASecondOneOfTheSameNameIsRefused) {
  Serve("t.bundle", "extras", 4);
  auto& service = StartService();
  const std::string url = server_->Url() + "/assets/bundles/t.bundle";
  auto first = Done(service.LoadTemporaryBundle(url, 4));
  ASSERT_TRUE(first->IsSuccessful()) << first->Error();
  EXPECT_EQ(first->Bundle()->Version(), 4u);
  EXPECT_TRUE(service.IsTemporaryResourceUpToDate(url, 4));
  // Differs from LoadBundle, which hands back the bundle already in memory: loading the same
  // temporary URL twice without unloading fails the second request.
  auto second = Done(service.LoadTemporaryBundle(url, 4));
  EXPECT_FALSE(second->IsSuccessful()) << "a bundle of that name is loaded already";
  EXPECT_EQ(second->StatusCode(), AssetsRequestStatusCode::ResourceLoadFailed);
}
