// Web requests against a real HTTP server on loopback: answers, headers, bodies, redirects, failures,
// main-thread delivery, abort and shut-down, the awaitable form and downloads to a file.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/Debug.h"
#include "engine/MainThread.h"
#include "engine/Runtime.h"
#include "engine/WebRequest.h"
#include "tests/support/Harness.h"
#include "tests/support/SilentServer.h"

using namespace engine;
using namespace std::chrono_literals;
using testing_support::Harness;

namespace {

// A cpp-httplib server on an ephemeral loopback port with the routes the tests need. "/stall" holds
// its answer until the next Release (or a safety cap), so tests can keep a request in flight as long
// as they like without guessing at timings.
class TestServer {
 public:
  TestServer() {
    server_.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1].str());
      if (res.status != 204) res.set_content("status " + req.matches[1].str(), "text/plain");
    });
    server_.Get("/headers", [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("X-Reply", "pong");
      res.set_content(
          req.get_header_value("X-Request") + "|" + std::to_string(req.get_header_value_count("X-Request")),
          "text/plain");
    });
    const auto echo = [this](const httplib::Request& req, httplib::Response& res) {
      Note();
      res.set_content(req.method + "|" + req.get_header_value("Content-Type") + "|" + req.body,
                      "application/octet-stream");
    };
    server_.Get("/echo", echo);
    server_.Post("/echo", echo);
    server_.Put("/echo", echo);
    server_.Delete("/echo", echo);
    server_.Get(R"(/latency/([0-9.]+))", [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("X-Simulated-Latency", req.matches[1].str());
      res.set_content(req.get_header_value("X-Simulated-Time"), "text/plain");
    });
    server_.Get(R"(/number/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.matches[1].str(), "text/plain");
    });
    server_.Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "/target?from=redirect");
    });
    server_.Get("/target", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("arrived", "text/plain");
    });
    server_.Get(R"(/chain/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      const int left = std::stoi(req.matches[1].str());
      if (left == 0) return res.set_content("end", "text/plain");
      res.status = 302;
      res.set_header("Location", "/chain/" + std::to_string(left - 1));
    });
    server_.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      ++stalled_;
      changed_.notify_all();
      const int generation = releases_;
      changed_.wait_for(lock, 10s, [&] { return releases_ != generation || closing_; });
      res.set_content("late", "text/plain");
    });

    // 200 and bytes for ever, in chunks with no declared length, until the client hangs up.
    server_.Get("/endless", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream",
                                       [this](std::size_t, httplib::DataSink& sink) {
                                         static const std::string chunk(64 << 10, 'x');
                                         std::lock_guard lock(mutex_);
                                         return !closing_ && sink.write(chunk.data(), chunk.size());
                                       });
    });
    server_.Get(R"(/bytes/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::string(std::stoul(req.matches[1].str()), 'b'), "application/octet-stream");
    });

    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running())
      std::this_thread::sleep_for(1ms);
  }

  ~TestServer() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
      changed_.notify_all();
    }
    server_.stop();
    thread_.join();
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // Lets every request stalled so far answer.
  void Release() {
    std::lock_guard lock(mutex_);
    ++releases_;
    changed_.notify_all();
  }
  bool WaitUntilStalled(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return stalled_ >= count; });
  }
  bool WaitUntilHandled(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return handled_ >= count; });
  }

 private:
  void Note() {
    std::lock_guard lock(mutex_);
    ++handled_;
    changed_.notify_all();
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int stalled_ = 0;
  int handled_ = 0;
  int releases_ = 0;
  bool closing_ = false;
};

// A loopback port that refuses connections: bound, so nobody else takes it, but never listening.
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~RefusingPort() { ::close(fd_); }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class WebRequestTest : public ::testing::Test {
 protected:
  WebRequestTest() {
    // A proxy in the environment must not capture our requests (CI machines often set one).
    ::setenv("http_proxy", "http://127.0.0.1:9", 1);
    ::setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
  }

  // The worker answers in real time while frames are stepped on the manual clock; the short pause
  // only keeps the loop from spinning through its frame cap before the answer could arrive.
  bool StepUntil(const std::function<bool()>& done, int maxFrames = 20000) {
    for (int i = 0; i < maxFrames; ++i) {
      if (done()) return true;
      harness_.Step();
      std::this_thread::sleep_for(1ms);
    }
    return done();
  }

  WebResponse Fetch(const WebRequest& request) {
    std::optional<WebResponse> response;
    request.Send([&](const WebResponse& r) { response = r; });
    EXPECT_TRUE(StepUntil([&] { return response.has_value(); })) << request.Url();
    return response.value_or(WebResponse{});
  }

  // Declared first so it goes last: the engine (and with it the worker's connections) shuts down
  // before the server stops.
  TestServer server_;
  Harness harness_;
};

// [SECTION] Answers

TEST_F(WebRequestTest, StatusCodesMapToResultsAndKeepTheBody) {
  struct Case {
    int status;
    WebResult result;
    std::string body;
  };
  const Case cases[] = {
      {200, WebResult::Success, "status 200"},
      {204, WebResult::Success, ""},
      {404, WebResult::ProtocolError, "status 404"},
      {500, WebResult::ProtocolError, "status 500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const std::string url = server_.Url("/status/" + std::to_string(c.status));
    const WebResponse r = Fetch(WebRequest::Get(url));
    EXPECT_EQ(r.Result(), c.result) << ToString(r.Result()) << " " << r.Error();
    EXPECT_EQ(r.StatusCode(), c.status);
    EXPECT_EQ(r.Body(), c.body);
    EXPECT_EQ(r.Url(), url);
    EXPECT_EQ(r.Error().empty(), c.result == WebResult::Success);
  }
}

TEST_F(WebRequestTest, RequestHeadersReachTheServerAndResponseHeadersIgnoreCase) {
  WebRequest request = WebRequest::Get(server_.Url("/headers"));
  request.SetHeader("X-Request", "first").SetHeader("x-request", "ping");  // replaced, not repeated
  const WebResponse r = Fetch(request);
  ASSERT_EQ(r.Result(), WebResult::Success) << r.Error();
  EXPECT_EQ(r.Body(), "ping|1");
  EXPECT_EQ(r.Header("x-reply"), "pong");
  EXPECT_EQ(r.Header("X-REPLY"), "pong");
  EXPECT_EQ(r.Header("content-type"), "text/plain");
  EXPECT_FALSE(r.Header("X-Missing").has_value());
}

TEST_F(WebRequestTest, MethodsSendTheirBodies) {
  const std::string binary("a\0b\xff\n", 5);
  const std::string large(200000, 'x');  // big enough that curl would otherwise ask for 100-continue
  struct Case {
    WebRequest request;
    std::string expectedBody;
  };
  const std::string url = server_.Url("/echo");
  const Case cases[] = {
      {WebRequest::Get(url), "GET||"},
      {WebRequest::Post(url, binary, "application/octet-stream"), "POST|application/octet-stream|" + binary},
      {WebRequest::Post(url, large, "text/plain"), "POST|text/plain|" + large},
      {WebRequest::Post(url, "", "application/json"), "POST|application/json|"},
      {WebRequest::Put(url, "{\"a\":1}", "application/json"), "PUT|application/json|{\"a\":1}"},
      {WebRequest::Put(url, "", "text/plain"), "PUT|text/plain|"},
      {WebRequest::Delete(url), "DELETE||"},
      {WebRequest::Head(url), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expectedBody.substr(0, 40));
    const WebResponse r = Fetch(c.request);
    EXPECT_EQ(r.Result(), WebResult::Success) << r.Error();
    EXPECT_EQ(r.StatusCode(), 200);
    EXPECT_EQ(r.Body(), c.expectedBody);
  }
}

TEST_F(WebRequestTest, ManyRequestsAtOnceEachGetTheirOwnAnswer) {
  constexpr int kCount = 24;  // well beyond the server's thread pool
  std::vector<std::string> bodies(kCount);
  int answered = 0;
  for (int i = 0; i < kCount; ++i)
    WebRequest::Get(server_.Url("/number/" + std::to_string(i))).Send([&, i](const WebResponse& r) {
      bodies[i] = r.Body();
      ++answered;
    });
  ASSERT_TRUE(StepUntil([&] { return answered == kCount; }));
  for (int i = 0; i < kCount; ++i)
    EXPECT_EQ(bodies[i], std::to_string(i));
}

// [SECTION] Redirects

TEST_F(WebRequestTest, RedirectsAreFollowedUpToTheLimit) {
  struct Case {
    std::string path;
    int maxRedirects;
    WebResult result;
    std::string body;
    std::string finalPath;
  };
  const Case cases[] = {
      {"/redirect", WebRequest::kDefaultMaxRedirects, WebResult::Success, "arrived", "/target?from=redirect"},
      {"/chain/2", 2, WebResult::Success, "end", "/chain/0"},
      {"/chain/3", 2, WebResult::ProtocolError, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const WebResponse r = Fetch(WebRequest::Get(server_.Url(c.path)).SetMaxRedirects(c.maxRedirects));
    EXPECT_EQ(r.Result(), c.result) << r.Error();
    if (c.result != WebResult::Success) continue;
    EXPECT_EQ(r.StatusCode(), 200);
    EXPECT_EQ(r.Body(), c.body);
    EXPECT_EQ(r.Url(), server_.Url(c.finalPath));
    EXPECT_FALSE(r.Header("Location").has_value());  // headers are the final answer's
  }
}

TEST_F(WebRequestTest, UnfollowedRedirectIsTheAnswerWithItsLocationAsSent) {
  const std::string url = server_.Url("/redirect");
  const WebResponse r = Fetch(WebRequest::Get(url).SetFollowRedirects(false));
  EXPECT_EQ(r.Result(), WebResult::Success) << r.Error();
  EXPECT_EQ(r.StatusCode(), 302);
  EXPECT_EQ(r.Header("location"), "/target?from=redirect");
  EXPECT_EQ(r.Url(), url);
}

// [SECTION] Failures

TEST_F(WebRequestTest, FailuresWithoutAnAnswer) {
  RefusingPort refusing;
  struct Case {
    std::string name;
    WebRequest request;
    WebResult result;
  };
  const Case cases[] = {
      {"refused", WebRequest::Get(refusing.Url()), WebResult::ConnectionError},
      {"time-out", WebRequest::Get(server_.Url("/stall")).SetTimeoutSeconds(0.2), WebResult::Timeout},
      // Addresses come from servers; a file address must not read the disk.
      {"file address", WebRequest::Get("file:///etc/hostname"), WebResult::ConnectionError},
      {"malformed address", WebRequest::Get("http://"), WebResult::ConnectionError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WebResponse r = Fetch(c.request);
    EXPECT_EQ(r.Result(), c.result) << ToString(r.Result()) << " " << r.Error();
    EXPECT_EQ(r.StatusCode(), 0);
    EXPECT_TRUE(r.Body().empty());
    EXPECT_FALSE(r.Error().empty());
  }
}

// [SECTION] Delivery, abort and shut-down

TEST_F(WebRequestTest, AnswerArrivesOnTheMainThreadOnlyWhenAFrameRuns) {
  bool called = false;
  std::thread::id calledOn;
  std::int64_t calledInFrame = -1;
  const std::int64_t sentInFrame = Time::FrameCount();
  WebRequest::Get(server_.Url("/echo")).Send([&](const WebResponse&) {
    called = true;
    calledOn = std::this_thread::get_id();
    calledInFrame = Time::FrameCount();
  });
  ASSERT_TRUE(server_.WaitUntilHandled(1));
  // The answer is in the main-thread queue, yet only a frame may run the callback.
  ASSERT_TRUE(engine::MainThread::WaitUntilPending(10s));
  EXPECT_FALSE(called);
  ASSERT_TRUE(StepUntil([&] { return called; }));
  EXPECT_EQ(calledOn, std::this_thread::get_id());
  EXPECT_GT(calledInFrame, sentInFrame);
}

// A handler that throws on what it was answered (outside data it did not expect) ends that handler
// only: the frame goes on, the throw is logged, and later answers and posted work still come, in
// real and in simulated network time.
TEST_F(WebRequestTest, AHandlerThatThrowsIsLoggedAndTheFrameLoopGoesOn) {
  std::vector<std::string> errors;
  const auto previous = Debug::SetSink([&errors](LogType type, std::string_view line) {
    if (type == LogType::Error) errors.emplace_back(line);
  });
  for (const bool simulated : {false, true}) {
    SCOPED_TRACE(simulated ? "simulated time" : "real time");
    WebRequests::SetSimulatedTime(simulated);
    errors.clear();
    int later = 0;
    int posted = 0;
    WebRequest::Get(server_.Url("/echo")).Send([](const WebResponse&) {
      throw std::runtime_error("bad answer");
    });
    WebRequest::Get(server_.Url("/echo")).Send([&later](const WebResponse&) { ++later; });
    MainThread::Post([] { throw std::logic_error("bad message"); });
    MainThread::Post([&posted] { ++posted; });
    ASSERT_NO_THROW(StepUntil([&] { return later == 1; }));
    EXPECT_EQ(later, 1);
    EXPECT_EQ(posted, 1);
    harness_.Step(3);
    EXPECT_EQ(posted, 1) << "work after a throw runs once, not again with the next drain";
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("bad message"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("bad answer"), std::string::npos) << errors[1];
  }
  Debug::SetSink(previous);
}

TEST_F(WebRequestTest, AbortedRequestNeverCallsBack) {
  // Aborted while the server holds it, and before the worker could even start it.
  for (const bool waitForServer : {true, false}) {
    SCOPED_TRACE(waitForServer);
    bool called = false;
    WebRequestHandle handle =
        WebRequest::Get(server_.Url("/stall")).Send([&](const WebResponse&) { called = true; });
    if (waitForServer) {
      ASSERT_TRUE(server_.WaitUntilStalled(1));
    }
    EXPECT_FALSE(handle.IsDone());
    handle.Abort();
    EXPECT_TRUE(handle.IsDone());
    server_.Release();
    // A later request's answer comes after anything the aborted one could still have produced.
    EXPECT_EQ(Fetch(WebRequest::Get(server_.Url("/echo"))).Result(), WebResult::Success);
    harness_.Step(3);
    EXPECT_FALSE(called);
  }
}

TEST_F(WebRequestTest, ShutDownCancelsInFlightRequestsWithoutWaitingOrCallingBack) {
  bool called = false;
  WebRequest::Get(server_.Url("/stall")).Send([&](const WebResponse&) { called = true; });
  ASSERT_TRUE(server_.WaitUntilStalled(1));
  Engine::Shutdown();
  Engine::Init({&harness_.Clock()});
  // The server still holds the request: shut-down dropped it instead of waiting for the answer.
  server_.Release();
  // A fresh worker serves new requests; the old callback stays silent.
  EXPECT_EQ(Fetch(WebRequest::Get(server_.Url("/echo"))).Result(), WebResult::Success);
  harness_.Step(3);
  EXPECT_FALSE(called);
}

TEST_F(WebRequestTest, AnswerPostedBeforeShutDownIsDropped) {
  bool called = false;
  WebRequest::Get(server_.Url("/echo")).Send([&](const WebResponse&) { called = true; });
  ASSERT_TRUE(server_.WaitUntilHandled(1));
  ASSERT_TRUE(engine::MainThread::WaitUntilPending(10s));  // the answer is in the main-thread queue
  WebRequests::Shutdown();
  harness_.Step(3);
  EXPECT_FALSE(called);
}

// [SECTION] Awaitable form

TEST_F(WebRequestTest, AwaitedRequestResumesOnTheMainThreadWithTheResponse) {
  std::thread::id resumedOn;
  auto task = [](std::string url, std::thread::id* resumedOn) -> Task<std::string> {
    WebResponse r = co_await WebRequest::Post(url, "hello", "text/plain").Send();
    *resumedOn = std::this_thread::get_id();
    co_return r.Body();
  }(server_.Url("/echo"), &resumedOn);
  EXPECT_FALSE(task.IsDone());
  ASSERT_TRUE(StepUntil([&] { return task.IsDone(); }));
  EXPECT_EQ(task.Result(), "POST|text/plain|hello");
  EXPECT_EQ(resumedOn, std::this_thread::get_id());
}

TEST_F(WebRequestTest, AbortedAwaitResumesWithAborted) {
  WebRequestHandle handle;
  Task<WebResponse> task = WebRequest::Get(server_.Url("/stall")).Send(handle);
  ASSERT_TRUE(server_.WaitUntilStalled(1));
  handle.Abort();
  EXPECT_TRUE(handle.IsDone());
  EXPECT_FALSE(task.IsDone());  // resumes in a frame, not inside Abort
  ASSERT_TRUE(StepUntil([&] { return task.IsDone(); }));
  EXPECT_EQ(task.Result().Result(), WebResult::Aborted);
}

// [SECTION] Downloads

class WebDownloadTest : public WebRequestTest {
 protected:
  std::filesystem::path Dir() const { return harness_.DataDir() / "downloads"; }
  static std::string Read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Everything in the folder, so a left-over temporary file shows.
  std::vector<std::string> Listing() const { return Listing(Dir()); }
  static std::vector<std::string> Listing(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(WebDownloadTest, WritesTheBodyToTheFileCreatingFolders) {
  const auto target = Dir() / "nested" / "creative.bin";
  const WebResponse r =
      Fetch(WebRequest::Post(server_.Url("/echo"), "payload", "text/plain").SetDownloadPath(target));
  ASSERT_EQ(r.Result(), WebResult::Success) << r.Error();
  EXPECT_TRUE(r.Body().empty());
  EXPECT_EQ(Read(target), "POST|text/plain|payload");
  EXPECT_EQ(Listing(target.parent_path()), std::vector<std::string>{"creative.bin"});
}

TEST_F(WebDownloadTest, FailedDownloadLeavesTheOldFileAndNoTemporaryFile) {
  RefusingPort refusing;
  struct Case {
    std::string name;
    WebRequest request;
    WebResult result;
  };
  const Case cases[] = {
      {"error status", WebRequest::Get(server_.Url("/status/404")), WebResult::ProtocolError},
      {"time-out", WebRequest::Get(server_.Url("/stall")).SetTimeoutSeconds(0.2), WebResult::Timeout},
      {"refused", WebRequest::Get(refusing.Url()), WebResult::ConnectionError},
  };
  std::filesystem::create_directories(Dir());
  const auto target = Dir() / "asset.bin";
  std::ofstream(target, std::ios::binary) << "good old copy";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WebRequest request = c.request;
    const WebResponse r = Fetch(request.SetDownloadPath(target));
    EXPECT_EQ(r.Result(), c.result) << r.Error();
    EXPECT_EQ(Read(target), "good old copy");
    EXPECT_EQ(Listing(), std::vector<std::string>{"asset.bin"});
  }
}

TEST_F(WebDownloadTest, AbortedDownloadLeavesNoTemporaryFile) {
  std::filesystem::create_directories(Dir());
  WebRequestHandle handle = WebRequest::Get(server_.Url("/stall"))
                                .SetDownloadPath(Dir() / "asset.bin")
                                .Send([](const WebResponse&) {});
  ASSERT_TRUE(server_.WaitUntilStalled(1));
  handle.Abort();
  // Once a later request has been answered, the worker has dealt with the abort.
  EXPECT_EQ(Fetch(WebRequest::Get(server_.Url("/echo"))).Result(), WebResult::Success);
  EXPECT_TRUE(Listing().empty());
}

// The temporary file's name is only predictable, not private: a link someone put there is not
// written through (the download fails instead).
TEST_F(WebDownloadTest, ALinkInTheTemporaryFilesPlaceIsNotWrittenThrough) {
  std::filesystem::create_directories(Dir());
  const auto victim = harness_.DataDir() / "victim.txt";
  std::ofstream(victim) << "keep me";
  // A stalled download shows the naming (…part-<pid>-<id>); the next request takes the next id.
  WebRequestHandle stalled =
      WebRequest::Get(server_.Url("/stall")).SetDownloadPath(Dir() / "a.bin").Send([](const WebResponse&) {});
  ASSERT_TRUE(server_.WaitUntilStalled(1));
  const std::vector<std::string> names = Listing();
  ASSERT_EQ(names.size(), 1u);
  const std::string part = names[0].substr(std::string("a.bin").size());
  const std::string id = part.substr(part.rfind('-') + 1);
  const std::string next = part.substr(0, part.rfind('-') + 1) + std::to_string(std::stoull(id) + 1);
  std::filesystem::create_symlink(victim, Dir() / ("b.bin" + next));

  const WebResponse r = Fetch(WebRequest::Get(server_.Url("/echo")).SetDownloadPath(Dir() / "b.bin"));
  EXPECT_EQ(r.Result(), WebResult::FileError);
  EXPECT_EQ(Read(victim), "keep me");
  EXPECT_FALSE(std::filesystem::exists(Dir() / "b.bin"));
  stalled.Abort();
}

// A body past the request's cap, declared or streaming for ever, ends the request with a clear error
// and leaves nothing behind: no body in memory, no file, no temporary file.
TEST_F(WebDownloadTest, ABodyPastItsCapFailsTheRequestAndKeepsNothing) {
  struct Case {
    std::string name;
    WebRequest request;
    std::uint64_t cap;  // what the error names
    bool fits = false;
  };
  std::filesystem::create_directories(Dir());
  const Case cases[] = {
      {"endless, in memory", WebRequest::Get(server_.Url("/endless")), WebRequest::kDefaultMaxBodyBytes},
      {"endless, to a file", WebRequest::Get(server_.Url("/endless")).SetDownloadPath(Dir() / "a.bin"),
       WebRequest::kDefaultMaxDownloadBytes},
      {"endless, own cap", WebRequest::Get(server_.Url("/endless")).SetMaxBodyBytes(100000), 100000},
      {"declared, one past", WebRequest::Get(server_.Url("/bytes/1001")).SetMaxBodyBytes(1000), 1000},
      {"declared, to a file",
       WebRequest::Get(server_.Url("/bytes/1001")).SetMaxBodyBytes(1000).SetDownloadPath(Dir() / "b.bin"),
       1000},
      {"declared, at the cap", WebRequest::Get(server_.Url("/bytes/1000")).SetMaxBodyBytes(1000), 1000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WebResponse r = Fetch(c.request);
    if (c.fits) {
      EXPECT_EQ(r.Result(), WebResult::Success) << r.Error();
      EXPECT_EQ(r.Body().size(), 1000u);
      continue;
    }
    EXPECT_EQ(r.Result(), WebResult::ProtocolError) << r.Error();
    EXPECT_EQ(r.Error(), "The answer is larger than " + std::to_string(c.cap) + " bytes");
    EXPECT_TRUE(r.Body().empty());
    EXPECT_TRUE(Listing().empty());
  }
}

TEST_F(WebDownloadTest, UnwritableTargetIsAFileError) {
  std::filesystem::create_directories(Dir() / "occupied");  // a folder where the file should go
  std::ofstream(Dir() / "plain-file") << "x";
  const std::filesystem::path targets[] = {Dir() / "occupied", Dir() / "plain-file" / "asset.bin"};
  for (const auto& target : targets) {
    SCOPED_TRACE(target.string());
    const WebResponse r = Fetch(WebRequest::Get(server_.Url("/echo")).SetDownloadPath(target));
    EXPECT_EQ(r.Result(), WebResult::FileError);
    EXPECT_FALSE(r.Error().empty());
    EXPECT_EQ(Listing(), (std::vector<std::string>{"occupied", "plain-file"}));
  }
}

}  // namespace

// [SECTION] Simulated time

// Answers land on the frame their simulated latency says, in latency order, whatever order they
// really arrived in; a latency past the time-out is that time-out's Timeout. No sleeping: the frame
// that may be due waits for the real answer.
TEST_F(WebRequestTest, SimulatedTimeDeliversEachAnswerOnTheFrameItsLatencySays) {
  WebRequests::SetSimulatedTime(true);
  harness_.Step(6);  // 0.1 s
  struct Arrival {
    std::string name;
    std::int64_t frame;
    WebResult result;
    std::string body;
  };
  std::vector<Arrival> arrivals;
  const auto send = [&](const std::string& name, const std::string& path, double timeout) {
    WebRequest::Get(server_.Url(path))
        .SetTimeoutSeconds(timeout)
        .Send([&arrivals, name](const WebResponse& r) {
          arrivals.push_back({name, Time::FrameCount(), r.Result(), r.Body()});
        });
  };
  send("slow", "/latency/0.5", 5);
  send("fast", "/latency/0.1", 5);
  send("late", "/latency/3", 1);
  send("plain", "/number/7", 5);  // no header: the default latency
  const std::int64_t sentFrame = Time::FrameCount();
  harness_.StepSeconds(1.5);
  ASSERT_EQ(arrivals.size(), 4u);
  const auto framesAfter = [&](double seconds) {
    return sentFrame + static_cast<std::int64_t>(std::ceil(seconds * 60 - 1e-6));
  };
  EXPECT_EQ(arrivals[0].name, "plain");
  EXPECT_EQ(arrivals[0].frame, framesAfter(WebRequests::kDefaultSimulatedLatency));
  EXPECT_EQ(arrivals[1].name, "fast");
  EXPECT_EQ(arrivals[1].frame, framesAfter(0.1));
  EXPECT_EQ(arrivals[1].body, "0.100000") << "the request carries its send time";
  EXPECT_EQ(arrivals[2].name, "slow");
  EXPECT_EQ(arrivals[2].frame, framesAfter(0.5));
  EXPECT_EQ(arrivals[3].name, "late");
  EXPECT_EQ(arrivals[3].frame, framesAfter(1.0));
  EXPECT_EQ(arrivals[3].result, WebResult::Timeout);
}

// A server that accepts and never answers costs a headless run one grace of real time, shared by
// the requests waiting together, and not their time-outs: each fails on the frame of its simulated
// time-out, as it would on a device, whether its real answer never comes, comes as curl's own
// time-out, or comes after the grace after all. One with no time-out never answers and holds up
// no frame.
TEST_F(WebRequestTest, SimulatedTimeFailsARequestWithNoAnswerAtItsTimeOut) {
  testing_support::SilentServer silent;
  WebRequests::SetSimulatedTime(true);
  harness_.Step(6);
  const struct Case {
    const char* name;
    std::string url;
    double timeout;
    std::optional<double> failsAfter;
  } cases[] = {
      {"the real time-out comes within the grace", silent.Url() + "/short", 0.5, 0.5},
      {"the grace ends first", silent.Url() + "/long", 30, 30},
      {"the server holds its answer past the grace", server_.Url("/stall"), 20, 20},
      {"no time-out", silent.Url() + "/forever", 0, std::nullopt},
  };
  struct Arrival {
    std::int64_t frame;
    WebResult result;
  };
  std::map<std::string, Arrival> arrivals;
  for (const auto& c : cases)
    WebRequest::Get(c.url).SetTimeoutSeconds(c.timeout).Send(
        [&arrivals, name = c.name](const WebResponse& r) {
          arrivals[name] = {Time::FrameCount(), r.Result()};
        });
  const std::int64_t sentFrame = Time::FrameCount();
  harness_.Step();  // waits out the grace
  ASSERT_TRUE(server_.WaitUntilStalled(1));
  server_.Release();
  harness_.StepSeconds(40);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.failsAfter) {
      EXPECT_FALSE(arrivals.contains(c.name));
      continue;
    }
    ASSERT_TRUE(arrivals.contains(c.name));
    EXPECT_EQ(arrivals[c.name].result, WebResult::Timeout);
    EXPECT_EQ(arrivals[c.name].frame,
              sentFrame + static_cast<std::int64_t>(std::ceil(*c.failsAfter * 60 - 1e-6)));
  }
  EXPECT_EQ(WebRequests::InFlight(), 1u) << "the one without a time-out is still waiting";
}
