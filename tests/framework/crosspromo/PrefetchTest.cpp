// The creative prefetcher against an assets service the test completes by hand: slots, order,
// priorities, failures and stops.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "engine/Application.h"
#include "framework/assets/AssetsService.h"
#include "framework/crosspromo/AdQueue.h"
#include "framework/crosspromo/AssetsDownloadManager.h"
#include "framework/crosspromo/zorq/ZorqConfig.h"
#include "tests/support/NullAssets.h"

namespace {

using framework::assets::AssetFileDownloadRequest;
using framework::assets::AssetsRequestStatusCode;
using framework::crosspromo::AdData;
using framework::crosspromo::AdQueue;
using framework::crosspromo::AssetsDownloadManager;

// Records each download; the test finishes them.
class ManualAssets final : public testing_support::NullAssetsService {
 public:
  // One download held open. Nothing calls either callback until the test picks the outcome, so a
  // slot in the prefetcher stays taken for as long as the test wants.
  struct Pending {
    std::string url;
    Callback succeeded, failed;
  };
  // Only the downloads still open: `Succeed` and `Fail` take their entry out. `order` keeps each
  // address ever started, so its size counts fetches, and a repeated address there means a second
  // fetch.
  std::vector<Pending> started;
  std::vector<std::string> order;

  // Finishes the download with a file at `path` (under the data folder) that begins as its kind does,
  // or with `bytes` when given.
  void Succeed(const std::string& url, const std::string& path,
               std::optional<std::string> bytes = std::nullopt) {
    // Taken out of `started` before the callback runs, since the callback may start the next
    // waiting download at once. That appends to the same vector and would invalidate a reference
    // into it.
    auto p = Take(url);
    const auto file = std::filesystem::path(engine::Application::PersistentDataPath()) / path;
    std::filesystem::create_directories(file.parent_path());
    const bool page = file.extension() == ".html";
    // The stream is a temporary, so the file is flushed and closed before the callback can look at
    // it. The length 12 keeps the leading zero bytes, at which a plain C string would end. The
    // literal is split after `\x18` because the `f` that follows is a hex digit and would be read
    // as part of the escape.
    std::ofstream(file, std::ios::binary) << bytes.value_or(page ? "<html></html>"
                                                                 : std::string("\0\0\0\x18"
                                                                               "ftypmp42",
                                                                               12));
    // The path goes in relative to the data folder, while the tests expect the full path in the
    // creative; `Local` builds that one for comparing.
    p.succeeded(AssetFileDownloadRequest::Finished(url, path, 1, true, AssetsRequestStatusCode::Success));
  }
  void Fail(const std::string& url) {
    auto p = Take(url);
    // Failure comes with no request object, so the code under test cannot learn the address from
    // the callback's argument.
    p.failed(nullptr);
  }

  // Deletions are only recorded; the file that `Succeed` wrote stays on disk.
  std::vector<std::string> deleted;
  void DeleteTemporaryResource(const std::string& url) override { deleted.push_back(url); }

  void DownloadTemporaryResource(const std::string& url, std::uint32_t, ProgressCallback, Callback succeeded,
                                 Callback failed, std::uint64_t) override {
    // Returns without finishing anything, so several downloads can be open together and the test
    // may end them in a different order from the one they started in.
    started.push_back({url, std::move(succeeded), std::move(failed)});
    order.push_back(url);
  }

 private:
  Pending Take(const std::string& url) {
    for (auto it = started.begin(); it != started.end(); ++it)
      if (it->url == url) {
        // Moved out before the erase, which destroys the element. With the same address open
        // twice, the earlier one is taken.
        Pending p = std::move(*it);
        started.erase(it);
        return p;
      }
    // A fatal assertion cannot be used in a function that returns a value, so this records the
    // failure and goes on.
    ADD_FAILURE() << "not downloading: " << url;
    return {};
  }
};

// Creatives differ in identifier and video address but share one host page, so a queue of several
// needs that page only once. The "app." prefix gives the identifier that the install filter in a
// later test compares with.
std::shared_ptr<AdData> Creative(const std::string& name, bool withHost = true) {
  auto d = std::make_shared<AdData>();
  d->internalIdentifier = "app." + name;
  d->name = name;
  d->remoteContentAssetUrl = "http://s/" + name + ".mp4";
  if (withHost) d->remoteHostAssetUrl = "http://s/host.html";
  return d;
}

// Each test gets its own recorder and prefetcher, so what one test fetched or saw fail is unknown
// to the next. Only the data folder's path is shared, and it is emptied after each test.
class PrefetchTest : public testing::Test {
 protected:
  // Finished downloads report their place under the data folder (a folder of the test's own).
  PrefetchTest() {
    std::filesystem::create_directories(dataDir_);
    engine::Application::SetPersistentDataPath(dataDir_);
  }
  ~PrefetchTest() override {
    // The overload with an error code reports trouble without throwing; an exception leaving a
    // destructor would end the whole test program.
    std::error_code ec;
    std::filesystem::remove_all(dataDir_, ec);
  }
  static std::string Local(const std::string& path) { return (dataDir_ / path).string(); }

  // The process id keeps test programs running side by side out of each other's folder.
  static inline const std::filesystem::path dataDir_ =
      std::filesystem::temp_directory_path() / ("roadside-prefetch-" + std::to_string(::getpid()));
  ManualAssets assets_;
  // Declared after `assets_`, whose address the getter hands out, so the fixture lets go of the
  // prefetcher first.
  std::shared_ptr<AssetsDownloadManager> prefetcher_ =
      std::make_shared<AssetsDownloadManager>([this] { return &assets_; });
};

// With five requests at priority 2, a, b and c take the three slots while d and e wait. Two
// repeats bring e down to 0.5, so the slot freed by b goes to e and the one freed by a goes to d:
// a, b, c, e, d. A failure frees a slot just as a success does.
TEST_F(PrefetchTest, ThreeAtOnceThenLowestPriorityFirstThenEarliest) {
  for (const char* f : {"a", "b", "c", "d", "e"})
    prefetcher_->QueueAssetDownload(std::string("http://s/") + f, true, Creative(f), 2);
  EXPECT_EQ(assets_.order, (std::vector<std::string>{"http://s/a", "http://s/b", "http://s/c"}));
  // Asked again while waiting: 2 → 1 → 0.5, ahead of the earlier "d".
  prefetcher_->QueueAssetDownload("http://s/e", true, Creative("e2"), 2);
  EXPECT_FLOAT_EQ(prefetcher_->PriorityOf("http://s/e"), 1.0f);
  prefetcher_->QueueAssetDownload("http://s/e", true, Creative("e3"), 2);
  EXPECT_FLOAT_EQ(prefetcher_->PriorityOf("http://s/e"), 0.5f);
  assets_.Fail("http://s/b");
  assets_.Succeed("http://s/a", "Temp/a.mp4");
  EXPECT_EQ(assets_.order.back(), "http://s/d");
  EXPECT_EQ(assets_.order[3], "http://s/e");
  // Five files were started in all, but each of the last two only after a slot came free, so the
  // peak stays at the limit.
  EXPECT_EQ(prefetcher_->PeakActiveDownloads(), 3);
}

// Three requests for one address, two of them for the same creative, make a single download whose
// path reaches both creatives.
TEST_F(PrefetchTest, ASharedFileIsFetchedOnceAndServesEveryCreativeOnce) {
  auto first = Creative("one"), second = Creative("two");
  prefetcher_->QueueAssetDownload("http://s/host.html", false, first, 2);
  prefetcher_->QueueAssetDownload("http://s/host.html", false, second, 2);
  prefetcher_->QueueAssetDownload("http://s/host.html", false, second, 2);
  assets_.Succeed("http://s/host.html", "Temp/host.html");
  EXPECT_EQ(first->localHostAssetUrl, Local("Temp/host.html"));
  EXPECT_EQ(second->localHostAssetUrl, Local("Temp/host.html"));
  auto late = Creative("late");
  // The file is already there, so the path is filled in during this call, with no new download to
  // finish.
  prefetcher_->QueueAssetDownload("http://s/host.html", false, late, 2);
  EXPECT_EQ(late->localHostAssetUrl, Local("Temp/host.html")) << "answered at once";
  EXPECT_EQ(assets_.order.size(), 1u);
}

// The failure is remembered by address and not by creative: a new creative asking for the same
// address starts nothing and stays without a path.
TEST_F(PrefetchTest, AFailedFileIsNeverFetchedAgainAndStopLeavesRunningOnesToFinish) {
  prefetcher_->QueueAssetDownload("http://s/x", true, Creative("x"), 2);
  assets_.Fail("http://s/x");
  auto again = Creative("x2");
  prefetcher_->QueueAssetDownload("http://s/x", true, again, 2);
  EXPECT_EQ(assets_.order.size(), 1u);
  EXPECT_TRUE(again->localContentAssetUrl.empty());
  EXPECT_TRUE(prefetcher_->HasFailed("http://s/x"));

  auto running = Creative("r");
  // The failed x holds no slot, so r, s and t start while u and v wait. The slot r gives back
  // after the stop is not refilled, which leaves x, r, s and t as the four started.
  for (const char* f : {"r", "s", "t", "u", "v"})
    prefetcher_->QueueAssetDownload(std::string("http://s/") + f, true, running, 2);
  prefetcher_->StopAllDownloads();
  assets_.Succeed("http://s/r", "Temp/r.mp4");
  EXPECT_EQ(running->localContentAssetUrl, Local("Temp/r.mp4"));
  EXPECT_EQ(assets_.order.size(), 4u) << "waiting ones never start";
}

// A file that arrives but is no creative is deleted and fetched once more; a second one like it
// counts as failed, a good one serves.
TEST_F(PrefetchTest, AFileThatIsNoCreativeIsDeletedAndFetchedOnceMore) {
  // The length is given because the text starts with zero bytes and would otherwise come out
  // empty.
  const std::string mp4(
      "\0\0\0\x18"
      "ftypmp42",
      12);
  // The extension, the bytes and the role the file was asked for must all agree. A well-formed
  // page is still refused as content, and correct video bytes are refused when the path has no
  // extension.
  const struct {
    const char* name;
    const char* url;
    bool isContent;
    const char* path;
    std::string bytes;
  } cases[] = {
      {"empty", "http://s/v.mp4", true, "Temp/v.mp4", ""},
      {"a page as content", "http://s/v.mp4", true, "Temp/v.html", "<html></html>"},
      {"an image for a video address", "http://s/v.mp4", true, "Temp/v.png", "\x89PNG\r\n\x1a\n...."},
      {"a video as host page", "http://s/host.html", false, "Temp/host.mp4", mp4},
      {"not the bytes of its type", "http://s/v.mp4", true, "Temp/v.mp4", "<html>captive portal</html>"},
      {"no type", "http://s/v", true, "Temp/v", mp4},
  };
  for (const auto& c : cases) {
    for (const bool secondIsGood : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (secondIsGood ? ", then good" : ", twice"));
      ManualAssets assets;
      // A new prefetcher for each of the twelve runs: a failure is remembered for its lifetime, so
      // a shared one would not fetch the same address again in the next run.
      AssetsDownloadManager prefetcher([&assets] { return &assets; });
      auto creative = Creative("c");
      prefetcher.QueueAssetDownload(c.url, c.isContent, creative, 2);
      assets.Succeed(c.url, c.path, c.bytes);
      EXPECT_EQ(assets.deleted, std::vector<std::string>{c.url});
      // Fatal, because the next step finishes the second download and needs it to be open.
      ASSERT_EQ(assets.order, (std::vector<std::string>{c.url, c.url}));
      if (secondIsGood) {
        // The good file may have another extension than the refused one, as when `Temp/v.html` is
        // followed by `Temp/v.mp4`; the address stays the same.
        assets.Succeed(c.url, c.isContent ? "Temp/v.mp4" : "Temp/host.html");
      } else {
        assets.Succeed(c.url, c.path, c.bytes);
      }
      const std::string& local = c.isContent ? creative->localContentAssetUrl : creative->localHostAssetUrl;
      EXPECT_EQ(local.empty(), !secondIsGood);
      EXPECT_EQ(prefetcher.HasFailed(c.url), !secondIsGood);
      EXPECT_EQ(assets.order.size(), 2u);
      // The slot is given back after either outcome, and the count of two above shows there is no
      // third try.
      EXPECT_EQ(prefetcher.ActiveDownloads(), 0);
    }
  }
}

TEST_F(PrefetchTest, QueuesPassOverFailedCreativesAndLeaveInstalledAppsAlone) {
  // The filter sees the creative's `internalIdentifier` as `bundleId`, so only the one named
  // "installed" is refused.
  AdQueue queue("default", prefetcher_, [](const auto& args) { return args.bundleId != "app.installed"; });
  for (const char* name : {"installed", "broken", "good"})
    queue.Add(Creative(name));
  // The refused creative does not use up the one asked for: the queue passes to "broken" and
  // requests its video and the shared host page.
  queue.StartDownloadingAssets(1);
  EXPECT_EQ(assets_.order, (std::vector<std::string>{"http://s/broken.mp4", "http://s/host.html"}));
  assets_.Fail("http://s/broken.mp4");
  assets_.Succeed("http://s/host.html", "Temp/host.html");
  // "broken" has failed, so the queue moves on to "good". Its host page has already arrived, so
  // only the video is requested.
  queue.QueueNextAdForDownload();
  EXPECT_EQ(assets_.order.back(), "http://s/good.mp4");
  assets_.Succeed("http://s/good.mp4", "Temp/good.mp4");
  auto ready = queue.GetNextReadyQueueElement(true, true);
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->name, "good");
  for (const auto& url : assets_.order)
    EXPECT_EQ(url.find("installed"), std::string::npos);
}

// The queue looks from its front on each call: "second" is handed out while "first" has no files,
// yet "first" keeps its place and wins once its paths are set.
TEST_F(PrefetchTest, ACreativeReadyLaterIsShownFirstAndHostRequirementsHold) {
  AdQueue queue("default", prefetcher_, nullptr);
  auto first = Creative("first"), second = Creative("second"), hostless = Creative("hostless", false);
  for (auto& c : {first, second})
    queue.Add(c);
  // Paths are set by hand, without a download; filling these fields is enough to make the creative
  // ready here.
  second->localContentAssetUrl = "/c/second.mp4";
  second->localHostAssetUrl = "/c/host.html";
  EXPECT_EQ(queue.GetNextReadyQueueElement(true, true), second);
  first->localContentAssetUrl = "/c/first.mp4";
  first->localHostAssetUrl = "/c/host.html";
  EXPECT_EQ(queue.GetNextReadyQueueElement(true, true), first) << "the one passed over comes first";

  AdQueue squares("default", prefetcher_, nullptr);
  hostless->localContentAssetUrl = "/c/hostless.mp4";
  squares.Add(hostless);
  EXPECT_FALSE(squares.GetNextReadyQueueElement(true, true)) << "a host page is required";
  // The same creative is refused with a first argument of true and handed out with false, so that
  // argument is what demands a host page.
  EXPECT_EQ(squares.GetNextReadyQueueElement(false, true), hostless);
}

// A new waterfall replaces the queues while their downloads run: the finished download writes into
// creatives the old queue shared, never into freed memory (the sanitizer builds check).
TEST_F(PrefetchTest, AQueueReplacedWhileItsFilesDownloadIsNeverWrittenAfterItIsGone) {
  auto queue = std::make_shared<AdQueue>("default", prefetcher_, nullptr);
  std::weak_ptr<AdData> creative;
  {
    // The inner scope drops the test's own reference. Once the queue is reset as well, only the
    // prefetcher's requests can keep the creative alive.
    auto c = Creative("gone");
    creative = c;
    queue->Add(c);
  }
  queue->StartDownloadingAssets(1);
  queue.reset();
  ASSERT_FALSE(creative.expired()) << "the request still shares it";
  assets_.Succeed("http://s/gone.mp4", "Temp/gone.mp4");
  assets_.Succeed("http://s/host.html", "Temp/host.html");
  EXPECT_EQ(creative.lock()->localContentAssetUrl, Local("Temp/gone.mp4"));
}

// A body that is not an answer is refused whole (one nested far deeper than a queue, too); inside
// one, only what cannot be used is left out.
TEST(WaterfallAnswerTest, ABadBodyIsRefusedAndABadElementOrListIsLeftOutAlone) {
  using framework::crosspromo::zorq::ParseQueueResponse;
  const std::vector<std::string> all = {"banner", "video", "interstitial", "rewarded"};
  // The required fields are all valid here, so it is the 100000 nested lists in an extra field
  // that get the body refused.
  const std::string deep = R"({"app": "a", "ad_units": {"video": []}, "x": )" + std::string(100000, '[') +
                           std::string(100000, ']') + "}";
  for (const std::string body :
       {"{", "[]", R"({"app": "a"})", R"({"app": "a", "ad_units": []})", deep.c_str()})
    EXPECT_THROW(ParseQueueResponse(body, all), std::runtime_error) << body.substr(0, 60);
  // A bare JSON null is the exception: it gives no answer instead of throwing.
  EXPECT_FALSE(ParseQueueResponse("null", all));

  // Placed after the bad element in the lists below, so finding it shows that reading went on past
  // the bad one.
  const char* good =
      R"({"app_id": "x", "app_name": "n", "click_url": "c", "assets": {"video": "v", "html": "h"}})";
  // Each case leaves one usable element in the video list. `interstitials` tells an absent list
  // from one with a count.
  const struct {
    const char* name;
    std::string units;  // the ad_units object
    std::vector<std::string> asked;
    std::size_t videos;  // elements kept in the square's list (none: the list is absent)
    std::optional<std::size_t> interstitials;
  } cases[] = {
      {"a number for a text",
       std::string(R"({"video": [{"app_id": 1, "assets": {"video": "v"}}, )") + good + "]}", all, 1,
       std::nullopt},
      {"an element that is no object", std::string(R"({"video": [7, )") + good + "]}", all, 1, std::nullopt},
      {"assets that are no object",
       std::string(R"({"video": [{"app_id": "x", "assets": "v"}, )") + good + "]}", all, 1, std::nullopt},
      {"missing texts read as empty",
       R"({"video": [{"app_id": "x"}], "interstitial": [{"assets": {"video": "v"}}]})", all, 1, 1},
      {"a list that is no list", std::string(R"({"interstitial": {"x": 1}, "video": [)") + good + "]}", all,
       1, std::nullopt},
      {"a unit not asked for",
       std::string(R"({"banner": 5, "interstitial": [5], "video": [)") + good + "]}",
       {"video"},
       1,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each answer also carries a number as its app, so that rule is checked together with every
    // case.
    const auto answer = ParseQueueResponse(R"({"app": 5, "ad_units": )" + c.units + "}", c.asked);
    ASSERT_TRUE(answer && answer->video);
    EXPECT_EQ(answer->video->size(), c.videos);
    EXPECT_EQ(answer->video->back().appId, "x");
    EXPECT_EQ(answer->interstitial ? std::optional(answer->interstitial->size()) : std::nullopt,
              c.interstitials);
    EXPECT_FALSE(answer->banner);
    EXPECT_EQ(answer->app, "") << "a non-text app is no app";
  }
}

}  // namespace
