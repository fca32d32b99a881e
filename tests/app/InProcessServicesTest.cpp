// The embedded services answered in this process (headless runs) against the same services over a
// socket: for each route and fault, the same answer (status, headers, body, error, the frame it lands
// on, the file a download leaves) and the same request record. And the run's wiring: a run against
// `--services URL` still talks to that server over its socket.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/Host.h"
#include "engine/Time.h"
#include "engine/WebRequest.h"
#include "services/Server.h"
#include "tests/support/Harness.h"

namespace {

namespace fs = std::filesystem;
using engine::HttpMethod;
using engine::WebRequest;
using engine::WebResponse;
using engine::WebResult;

// Every case's fault, in one plan that both servers load, so each sees the same attempts.
constexpr const char* kFaults = R"({"faults": [
  {"route": "POST /api/event", "status": [500]},
  {"route": "GET /creatives/diner/banner.png", "body": "truncated"},
  {"route": "GET /track/impression/com.qvgames.diner", "refuse": true},
  {"route": "GET /creatives/carwash/banner.png", "contentType": "text/plain"},
  {"route": "GET /creatives/carwash/banner_ipad.png", "body": "malformed"},
  {"route": "GET /pages/host.html", "body": "empty"},
  {"route": "GET /remote-config", "delaySeconds": 4},
  {"route": "POST /send-data/v1", "answer": {"status": 1}},
  {"route": "GET /creatives/towtruck/banner.png", "body": "truncated"}
]})";

struct Case {
  const char* name;
  HttpMethod method;
  const char* path;
  const char* body = "";
  bool download = false;
  bool follow = true;
  int maxRedirects = WebRequest::kDefaultMaxRedirects;
  std::uint64_t maxBody = 0;  // 0: the default
  double timeout = 5;
  const char* range = nullptr;
};

const Case kCases[] = {
    {"queue", HttpMethod::Post, "/api/queue",
     R"({"app_id": "com.tarvolo.roadside", "ad_units": ["banner", "video", "interstitial"]})"},
    {"queue, not a queue request", HttpMethod::Post, "/api/queue", "[1, 2]"},
    {"event, status fault", HttpMethod::Post, "/api/event", R"({"event_type": "display"})"},
    {"event without a body", HttpMethod::Post, "/api/event"},
    {"truncated creative", HttpMethod::Get, "/creatives/diner/banner.png"},
    {"refused tracking", HttpMethod::Get, "/track/impression/com.qvgames.diner?unit=banner"},
    {"tracking", HttpMethod::Get, "/track/impression/com.qvgames.carwash?unit=banner"},
    {"wrong content type", HttpMethod::Get, "/creatives/carwash/banner.png"},
    {"malformed body", HttpMethod::Get, "/creatives/carwash/banner_ipad.png"},
    {"empty body", HttpMethod::Get, "/pages/host.html"},
    {"delay past the time-out", HttpMethod::Get, "/remote-config", "", false, true, 32, 0, 2},
    {"answer of the plan's own", HttpMethod::Post, "/send-data/v1", R"({"a": 1})"},
    {"click, not followed", HttpMethod::Get, "/click/com.qvgames.diner?unit=banner", "", false, false},
    {"click, no redirect allowed", HttpMethod::Get, "/click/com.qvgames.diner", "", false, true, 0},
    {"no such route", HttpMethod::Get, "/nothing/here"},
    {"no such file", HttpMethod::Get, "/creatives/../catalog.json"},
    {"head", HttpMethod::Head, "/creatives/diner/video.mp4"},
    {"range", HttpMethod::Get, "/creatives/diner/video.mp4", "", false, true, 32, 0, 5, "bytes=0-99"},
    {"larger than the cap", HttpMethod::Get, "/creatives/diner/video.mp4", "", false, true, 32, 100},
    {"download", HttpMethod::Get, "/creatives/parkinglot/video.mp4", "", true},
    {"download, truncated", HttpMethod::Get, "/creatives/towtruck/banner.png", "", true},
    {"download, not found", HttpMethod::Get, "/creatives/nobody/video.mp4", "", true},
    {"download, larger than the cap", HttpMethod::Get, "/creatives/parkinglot/video.mp4", "", true, true, 32,
     10},
};

struct Outcome {
  WebResult result = WebResult::Aborted;
  long status = -1;
  engine::WebHeaders headers;
  std::string body;
  std::string error;
  std::string url;
  std::int64_t frames = -1;  // from the send to the delivery
  std::optional<std::string> file;
  std::vector<std::string> leftovers;  // files next to the download's target
};

// The server's bytes name the address the client reached; the two servers differ only in it.
std::string SamePort(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class InProcessServicesTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_);
    std::ofstream(dir_ / "faults.json") << kFaults;
    overSocket_ = Start("socket");
    inProcess_ = Start("in-process");
    transport_ = app::InProcessServices(*inProcess_);
    engine::WebRequests::SetSimulatedTime(true);
    engine::WebRequests::ServeInProcess(inProcess_->Url(), transport_.get());
  }
  void TearDown() override {
    engine::WebRequests::ServeInProcess({}, nullptr);
    engine::WebRequests::SetSimulatedTime(false);
  }

  std::unique_ptr<services::Server> Start(const std::string& name) {
    services::ServerOptions options;
    options.contentDir = fs::path(ROADSIDE_CONTENT_DIR) / "services";
    options.faultsPath = dir_ / "faults.json";
    options.logPath = dir_ / (name + ".jsonl");
    options.beforeAnswer = [this](const std::string&, const std::string&) {
      std::lock_guard lock(mutex_);
      answeredOn_.push_back(std::this_thread::get_id());
    };
    std::string error;
    auto server = services::Server::Start(options, error);
    EXPECT_TRUE(server) << error;
    return server;
  }

  // Sends the case to `server`; `out` is filled when the answer is delivered. The file of a download
  // is read by Finish.
  void Begin(const Case& c, const services::Server& server, Outcome& out) {
    const std::string base = server.Url();
    WebRequest request(c.method, base + c.path);
    request.SetBody(c.body)
        .SetFollowRedirects(c.follow)
        .SetMaxRedirects(c.maxRedirects)
        .SetTimeoutSeconds(c.timeout);
    if (*c.body) request.SetHeader("Content-Type", "application/json");
    if (c.range) request.SetHeader("Range", c.range);
    if (c.maxBody) request.SetMaxBodyBytes(c.maxBody);
    if (c.download) request.SetDownloadPath(Folder(c, server) / "file");
    const std::int64_t sent = engine::Time::FrameCount();
    request.Send([&out, base, sent](const WebResponse& r) {
      out.result = r.Result();
      out.status = r.StatusCode();
      out.body = SamePort(r.Body(), base, "http://SERVICES");
      out.error = r.Error();
      out.url = SamePort(r.Url(), base, "http://SERVICES");
      out.frames = engine::Time::FrameCount() - sent;
      // These two describe the socket's connection (the last request on one closes it), which an
      // answer in this process does not have.
      for (const auto& [name, value] : r.Headers())
        if (name != "Connection" && name != "Keep-Alive")
          out.headers.emplace_back(name, SamePort(value, base, "http://SERVICES"));
    });
  }

  void Finish(const Case& c, const services::Server& server, Outcome& out) {
    if (!c.download) return;
    const fs::path folder = Folder(c, server);
    std::ifstream in(folder / "file", std::ios::binary);
    if (in) out.file.emplace(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
      if (entry.path().filename() != "file") out.leftovers.push_back(entry.path().filename().string());
  }

  fs::path Folder(const Case& c, const services::Server& server) const {
    return dir_ / (&server == inProcess_.get() ? "in" : "out") / c.name;
  }

  // The case sent to both servers in the same frame, so their clocks agree.
  std::pair<Outcome, Outcome> SendToBoth(const Case& c) {
    Outcome socket, local;
    Begin(c, *overSocket_, socket);
    Begin(c, *inProcess_, local);
    EXPECT_TRUE(harness_.StepUntil([&] { return socket.frames >= 0 && local.frames >= 0; }, 1000));
    Finish(c, *overSocket_, socket);
    Finish(c, *inProcess_, local);
    return {socket, local};
  }

  // The request log of a server, one JSON value a line, with the address it was reached at named
  // alike.
  std::vector<nlohmann::json> Log(const std::string& name, const services::Server& server) {
    std::vector<nlohmann::json> lines;
    std::ifstream in(dir_ / (name + ".jsonl"));
    for (std::string line; std::getline(in, line);)
      lines.push_back(nlohmann::json::parse(SamePort(line, server.Url(), "http://SERVICES")));
    return lines;
  }

  testing_support::Harness harness_;
  fs::path dir_ = harness_.DataDir() / "in-process";
  std::unique_ptr<services::Server> overSocket_;
  std::unique_ptr<services::Server> inProcess_;
  std::unique_ptr<engine::InProcessServer> transport_;
  std::mutex mutex_;
  std::vector<std::thread::id> answeredOn_;
};

TEST_F(InProcessServicesTest, EachRouteAndFaultIsAnsweredAsOverTheSocket) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto [socket, local] = SendToBoth(c);
    EXPECT_EQ(local.result, socket.result) << engine::ToString(local.result) << " " << local.error;
    EXPECT_EQ(local.status, socket.status);
    EXPECT_EQ(local.headers, socket.headers);
    EXPECT_EQ(local.body, socket.body);
    EXPECT_EQ(local.error, socket.error);
    EXPECT_EQ(local.url, socket.url);
    EXPECT_EQ(local.frames, socket.frames);
    EXPECT_EQ(local.file, socket.file);
    EXPECT_EQ(local.leftovers, socket.leftovers);
  }
  overSocket_->Stop();
  inProcess_->Stop();
  const auto socketLog = Log("socket", *overSocket_);
  const auto localLog = Log("in-process", *inProcess_);
  ASSERT_EQ(localLog.size(), socketLog.size());
  for (std::size_t i = 0; i < socketLog.size(); ++i)
    EXPECT_EQ(localLog[i], socketLog[i]) << "request " << i;
}

// The in-process server answers on the main thread, inside Send; any other address still goes
// over the network.
TEST_F(InProcessServicesTest, OnlyTheServedAddressIsAnsweredInProcess) {
  const auto main = std::this_thread::get_id();
  Outcome local, socket;
  Begin(kCases[6], *inProcess_, local);
  {
    std::lock_guard lock(mutex_);
    ASSERT_EQ(answeredOn_.size(), 1u) << "answered inside Send";
    EXPECT_EQ(answeredOn_[0], main);
  }
  Begin(kCases[6], *overSocket_, socket);
  ASSERT_TRUE(harness_.StepUntil([&] { return socket.frames >= 0 && local.frames >= 0; }, 1000));
  std::lock_guard lock(mutex_);
  ASSERT_EQ(answeredOn_.size(), 2u);
  EXPECT_NE(answeredOn_[1], main);
}

// A headless run against --services URL talks to that server over its socket; the embedded one is
// not started, so nothing is answered in this process.
TEST(InProcessServicesRun, AServicesUrlRunUsesTheSocket) {
  const fs::path dir = fs::temp_directory_path() / ("roadside-in-process-" + std::to_string(::getpid()));
  services::ServerOptions options;
  options.contentDir = fs::path(ROADSIDE_CONTENT_DIR) / "services";
  std::mutex mutex;
  std::vector<std::thread::id> threads;
  options.beforeAnswer = [&](const std::string&, const std::string&) {
    std::lock_guard lock(mutex);
    threads.push_back(std::this_thread::get_id());
  };
  std::string error;
  auto server = services::Server::Start(options, error);
  ASSERT_TRUE(server) << error;
  app::Options run;
  run.headless = true;
  run.quiet = true;
  run.seconds = 20;
  run.seed = 1;
  run.dataDir = dir / "data";
  run.contentDir = ROADSIDE_CONTENT_DIR;
  run.device = run.contentDir / "devices" / "phone.json";
  run.servicesUrl = server->Url();
  EXPECT_EQ(app::Host(run).Run(), 0);
  server->Stop();
  std::lock_guard lock(mutex);
  ASSERT_FALSE(threads.empty());
  for (const auto& id : threads)
    EXPECT_NE(id, std::this_thread::get_id());
  fs::remove_all(dir);
}

}  // namespace
