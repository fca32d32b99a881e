// The assets service over the local services: the start-up clean, one download per variant,
// temporary files by URL, and callbacks that never run inside the call that asked.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/WebRequest.h"
#include "framework/assets/AssetsService.h"
#include "framework/core/Core.h"
#include "framework/core/FrameHost.h"
#include "services/Server.h"
#include "tests/support/Harness.h"

namespace {

namespace fs = std::filesystem;
using framework::assets::AssetFileDownloadRequest;
using framework::assets::AssetsCache;
using framework::assets::AssetsRequestStatusCode;
using framework::assets::AssetsService;
using framework::assets::IAssetsService;
using framework::core::Core;

// A fixture with a running local server and the harness's data directory. Members are destroyed
// only after TearDown has shut Core down, so the server and the harness both outlast the service
// that uses them.
class AssetsServiceTest : public testing::Test {
 protected:
  // The server has to run before StartService, which writes its URL into the configuration. The
  // assertion is fatal, so after a failed start the test body is skipped and does not dereference
  // an empty server_.
  void SetUp() override {
    engine::WebRequests::SetSimulatedTime(true);
    services::ServerOptions options;
    options.contentDir = fs::path(ROADSIDE_CONTENT_DIR) / "services";
    std::string error;
    server_ = services::Server::Start(options, error);
    ASSERT_TRUE(server_) << error;
  }
  void TearDown() override { Core::ShutDown(); }

  // An output stream does not create directories, so the parent comes first. The stream is a
  // temporary that closes at the end of its statement, so the file is complete before a service
  // reads it.
  void Write(const std::string& relative, const std::string& text) {
    const fs::path p = harness_.DataDir() / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  bool Exists(const std::string& relative) const { return fs::exists(harness_.DataDir() / relative); }

  // Starting the service also cleans the data directory, so files meant for that clean must be
  // written before this call. "sign" gets a default variant at version 2, while "skins" has only
  // the variant "hd" and no default.
  IAssetsService& StartService() {
    const std::string config = R"({"CoreAssets": {"timeout": 5000, "temporaryResourcesRetention": 7,
        "serverConfig": {"url": ")" + server_->Url() + R"(/assets"},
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

// "sign" stays because it is configured and its meta holds the required version 2. "old" has the
// same meta but no configured resource, and broken.meta cannot be parsed. In Temp the last use
// decides instead.
TEST_F(AssetsServiceTest, StartUpCleanKeepsConfiguredItemsWithTheirExtensionAndDropsTheRest) {
  const std::string meta = R"({"fileVersion": 2, "mimeType": "image/png", "fileExtension": ".png"})";
  Write("AssetBundles/sign.png", "png");
  Write("AssetBundles/sign.meta", meta);
  Write("AssetBundles/old.png", "png");
  Write("AssetBundles/old.meta", meta);
  Write("AssetBundles/broken.meta", "{{{");
  Write("Temp/fresh_1.png", "png");
  Write("Temp/fresh_1.meta", meta);
  Write("Temp/stale_1.png", "png");
  Write("Temp/stale_1.meta", meta);
  // Last used 8 days ago (on the device clock) against 7 days of retention.
  AssetsCache::Touch("Temp/stale_1.png");
  // The jump must fall between the two touches: stale_1 is then 8 days old at start-up and fresh_1
  // has age zero.
  harness_.AdvanceWallClock(std::chrono::hours(24 * 8));
  AssetsCache::Touch("Temp/fresh_1.png");

  auto& service = StartService();
  EXPECT_TRUE(Exists("AssetBundles/sign.png") && Exists("AssetBundles/sign.meta"));
  EXPECT_FALSE(Exists("AssetBundles/old.png"));
  EXPECT_FALSE(Exists("AssetBundles/old.meta"));
  EXPECT_FALSE(Exists("AssetBundles/broken.meta"));
  EXPECT_TRUE(Exists("Temp/fresh_1.png"));
  EXPECT_FALSE(Exists("Temp/stale_1.png") || Exists("Temp/stale_1.meta"));
  EXPECT_TRUE(service.IsResourceUpToDate("sign")) << "an item stored with its extension is found";
  EXPECT_EQ(service.GetCachedResourcePath("sign"), (harness_.DataDir() / "AssetBundles/sign.png").string());
}

TEST_F(AssetsServiceTest, OneDownloadPerVariantAndTexturesLoadFromWhatArrived) {
  auto& service = StartService();
  auto first = service.LoadTexture("sign");
  // Asked while the first request is still open, so it ends after one step with AlreadyDownloading
  // instead of fetching the file again.
  auto second = service.LoadTexture("sign");
  EXPECT_FALSE(second->IsDone()) << "outcomes come on a later turn";
  harness_.Step();
  EXPECT_TRUE(second->IsDone());
  EXPECT_EQ(second->StatusCode(), AssetsRequestStatusCode::AlreadyDownloading);
  // The file comes from the server, so the number of frames is not fixed. The bound of 600 makes a
  // lost reply fail the test instead of hanging it.
  ASSERT_TRUE(harness_.StepUntil([&] { return first->IsDone(); }, 600));
  EXPECT_TRUE(first->IsSuccessful()) << first->Error();
  ASSERT_TRUE(first->LoadedTexture());
  EXPECT_EQ(first->LoadedTexture()->format, "png");
  EXPECT_TRUE(service.IsResourceUpToDate("sign"));
  EXPECT_FALSE(service.IsDownloadingResource("sign"));
  EXPECT_THROW(service.IsResourceUpToDate("nothing"), std::invalid_argument);
  EXPECT_THROW(service.IsResourceUpToDate("skins"), std::invalid_argument) << "no default variant chosen";
  // With "hd" as a default, "skins" resolves to a variant and the question no longer throws. The
  // answer is false although "sign" came from the same server path, so the cache does not go by
  // that path.
  service.AddDefaultVariant("hd");
  EXPECT_FALSE(service.IsResourceUpToDate("skins"));
}

TEST_F(AssetsServiceTest, TemporaryFilesAreCachedByUrlAndAnEmptyUrlFailsWithoutARequest) {
  auto& service = StartService();
  const std::string url = server_->Url() + "/creatives/diner/video.mp4";
  std::vector<std::string> outcomes;
  // Builds a callback that notes its label and the destination path, or "null" when it is handed
  // no request. The label tells which of the two callbacks ran.
  const auto record = [&](const char* what) {
    return [&outcomes, what](const std::shared_ptr<AssetFileDownloadRequest>& r) {
      outcomes.push_back(std::string(what) + (r ? " " + r->DestinationPath() : " null"));
    };
  };
  service.DownloadTemporaryResource("", 1, nullptr, record("ok"), record("failed"));
  service.DownloadTemporaryResource(url, 1, nullptr, record("ok"), record("failed"));
  EXPECT_TRUE(outcomes.empty());
  ASSERT_TRUE(harness_.StepUntil([&] { return outcomes.size() == 2; }, 600));
  EXPECT_EQ(outcomes[0], "failed null");
  EXPECT_TRUE(outcomes[1].starts_with("ok ") && outcomes[1].ends_with(".mp4")) << outcomes[1];
  EXPECT_TRUE(service.IsTemporaryResourceUpToDate(url, 1));
  // The file was stored as version 1, so it does not satisfy a request for version 2.
  EXPECT_FALSE(service.IsTemporaryResourceUpToDate(url, 2));

  // Taken after the first download, so an unchanged count proves that the repeat sent nothing to
  // the server.
  const std::size_t requests = server_->Requests().size();
  service.DownloadTemporaryResource(url, 1, nullptr, record("ok"), record("failed"));
  harness_.Step();
  EXPECT_EQ(outcomes.back(), outcomes[1]) << "served from the cache";
  EXPECT_EQ(server_->Requests().size(), requests);
  service.DeleteTemporaryResource(url);
  EXPECT_FALSE(service.GetCachedTemporaryResourcePath(url));
}

}  // namespace
