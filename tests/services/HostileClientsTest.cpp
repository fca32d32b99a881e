// The local services against clients that ask too much: a busy port, oversized bodies and heads,
// many ranges, links in the content folder, clients that trickle, and more requests than the record
// keeps. Every server listens on 127.0.0.1.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "services/Server.h"

namespace {

namespace fs = std::filesystem;

// Starts real local servers and plays difficult clients against them, checking that each excess is
// refused or bounded and, in several tests, that an ordinary request is still answered afterwards.
// The fixture holds the options, the server and a normal HTTP client; a test adjusts the options
// first, since Start reads them when it creates the server. Clients that must leave a request
// unfinished use a raw socket instead. Server settings, port handling and the command-line program
// are also tried without the fixture.
const fs::path kContent = fs::path(ROADSIDE_CONTENT_DIR) / "services";
// The ordinary request of these tests. It must name an existing file of more than 10 bytes, or the
// range test cannot tell a part from the whole.
constexpr const char* kBanner = "/creatives/diner/banner.png";

// A raw connection to the server, for clients that httplib::Client will not impersonate.
class RawClient {
 public:
  // A failed connection is only recorded, not raised, so callers check Connected before relying on
  // the client. Port and address go in network byte order.
  explicit RawClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() { ::close(fd_); }
  // The object owns its descriptor; a copy would close the same number twice.
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool Connected() const { return connected_; }
  // MSG_NOSIGNAL makes writing to a connection the server has closed return an error instead of
  // raising SIGPIPE, which would end the whole test program. A partial write counts as failure
  // too.
  bool Send(const std::string& text) {
    return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
  }
  // True while the server has neither answered nor closed the connection.
  bool StillWaiting() const {
    char byte;
    // Looks without blocking and without consuming, so it can be asked repeatedly. A result of 1
    // means an answer has begun and 0 that the server closed; only "would block" means still
    // waiting.
    const ssize_t n = ::recv(fd_, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }

 private:
  int fd_;
  bool connected_ = false;
};

class HostileClientsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running side by side out of each other's folders.
    dir_ = fs::temp_directory_path() / ("services_hostile_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    options_.contentDir = kContent;
    options_.logPath = dir_ / "log.jsonl";
  }
  void TearDown() override {
    // The server goes first, because its log file lies in the folder deleted next.
    server_.reset();
    fs::remove_all(dir_);
  }

  void Start() {
    std::string error;
    server_ = services::Server::Start(options_, error);
    ASSERT_TRUE(server_) << error;
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->Port());
  }

  // The server still answers an ordinary request, on a connection of its own.
  void ExpectStillAnswering() {
    // A refusal may have closed the connection of client_, so a new one shows the state of the
    // server and not of that connection.
    httplib::Client fresh("127.0.0.1", server_->Port());
    auto res = fresh.Get(kBanner);
    ASSERT_TRUE(res) << res.error();
    EXPECT_EQ(res->status, 200);
  }

  fs::path dir_;
  services::ServerOptions options_;
  std::unique_ptr<services::Server> server_;
  std::unique_ptr<httplib::Client> client_;
};

TEST(ServerPortTest, ASecondServerOnABusyPortFailsAndAnyFreePortServes) {
  services::ServerOptions options;
  options.contentDir = kContent;
  std::string error;
  auto first = services::Server::Start(options, error);
  ASSERT_TRUE(first) << error;

  // The first server is still running, so this port is certainly taken. The start must fail with
  // an error naming the port instead of sharing it.
  options.port = first->Port();
  EXPECT_FALSE(services::Server::Start(options, error))
      << "two servers would split the connections between them";
  EXPECT_NE(error.find("port " + std::to_string(first->Port())), std::string::npos) << error;

  // What the game does next: any free port.
  options.port = 0;
  auto second = services::Server::Start(options, error);
  ASSERT_TRUE(second) << error;
  EXPECT_NE(second->Port(), first->Port());
}

TEST(ServerPortTest, AnEmptyHostIsRefused) {
  services::ServerOptions options;
  options.contentDir = kContent;
  options.host = "";
  std::string error;
  EXPECT_FALSE(services::Server::Start(options, error));
  EXPECT_NE(error.find("host"), std::string::npos) << error;
}

TEST(ServerPortTest, OnlyLoopbackAddressesCountAsLoopback) {
  const struct {
    const char* host;
    bool loopback;
  } cases[] = {
      {"127.0.0.1", true},        {"127.8.9.10", true}, {"localhost", true},  {"::1", true},
      {"::ffff:127.0.0.1", true}, {"0.0.0.0", false},   {"::", false},        {"192.168.1.4", false},
      {"example.com", false},     {"", false},          {"128.0.0.1", false}, {"::ffff:10.0.0.1", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(services::IsLoopbackHost(c.host), c.loopback) << c.host;
}

TEST_F(HostileClientsTest, OversizedBodiesAreRefusedAndTheServerGoesOn) {
  options_.limits.bodyBytes = 64 * 1024;
  Start();
  // Just over 1 MiB, about sixteen times the 64 KiB bound set above.
  const std::string big = R"({"event_type":"display","pad":")" + std::string(1024 * 1024, 'a') + "\"}";

  // The client knows the length of a string body and declares it, so here a proper 413 is demanded
  // and not merely a dropped connection.
  auto declared = client_->Post("/api/event", big, "application/json");
  ASSERT_TRUE(declared) << declared.error();
  EXPECT_EQ(declared->status, 413);

  // Without a declared length the body arrives in chunks; it is cut off at the same bound.
  auto chunked = client_->Post(
      "/api/event",
      [&](std::size_t offset, httplib::DataSink& sink) {
        // The offset is the number of bytes already given. Pieces are at most 16 KiB, so the bound
        // is reached after four of them, long before the body ends.
        if (offset < big.size()) {
          sink.write(big.data() + offset, std::min<std::size_t>(16 * 1024, big.size() - offset));
        } else {
          // With no declared length, this is what marks the end of the body.
          sink.done();
        }
        return true;
      },
      "application/json");
  // The server may stop reading in the middle of the body, so a broken connection is as good as an
  // error status.
  EXPECT_TRUE(!chunked || chunked->status >= 400) << "a chunked body over the bound was read whole";

  // Same path and client with a body under the bound: the refusals above were about size and not
  // about the event itself.
  auto small = client_->Post("/api/event", R"({"event_type":"display"})", "application/json");
  ASSERT_TRUE(small) << small.error();
  EXPECT_EQ(small->status, 200);
  ExpectStillAnswering();
}

TEST_F(HostileClientsTest, AHeadOverItsBoundIsRefused) {
  Start();
  // Together about 200 KB of head, although no single header is longer than about 1 KB, so it is
  // the total that must be bounded.
  httplib::Headers many;
  for (int i = 0; i < 200; ++i)
    many.emplace("X-Pad-" + std::to_string(i), std::string(1000, 'h'));
  auto res = client_->Get(kBanner, many);
  EXPECT_TRUE(!res || res->status == 400) << "200 headers of 1 KB were accepted";
  ExpectStillAnswering();
}

TEST_F(HostileClientsTest, OneRangeIsPartialContentAndSeveralAreAnsweredWithTheWholeFileOnce) {
  Start();
  const auto whole = client_->Get(kBanner);
  ASSERT_TRUE(whole);
  const std::size_t size = whole->body.size();
  ASSERT_GT(size, 10u);
  // Becomes 501 ranges that each cover the whole file. Answered one by one, a short request would
  // draw a reply 501 times the file's size.
  std::string overlapping = "bytes=0-";
  for (int i = 0; i < 500; ++i)
    overlapping += ",0-";
  // Range ends are inclusive, so 0-9 is 10 bytes. The last case asks for two separate single bytes
  // and still gets the whole file: the number of ranges decides, not their overlap or size.
  const struct {
    std::string range;
    int status;
    std::size_t bytes;
  } cases[] = {
      {"bytes=0-9", 206, 10},
      {overlapping, 200, size},
      {"bytes=0-0,2-2", 200, size},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range.substr(0, 40));
    auto res = client_->Get(kBanner, {{"Range", c.range}});
    ASSERT_TRUE(res) << res.error();
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->body.size(), c.bytes);
  }
}

TEST_F(HostileClientsTest, LinksInsideTheContentFolderAreNotServed) {
  const fs::path content = dir_ / "content";
  fs::create_directories(content / "creatives" / "real");
  // Holds a real banner, so a 404 through the folder links below comes from the link and not from
  // a missing file.
  fs::create_directories(content / "elsewhere");
  std::ofstream(content / "creatives" / "real" / "banner.png") << "png";
  std::ofstream(content / "elsewhere" / "banner.png") << "png";
  fs::create_symlink("/etc/passwd", content / "creatives" / "passwd");
  // This link points to a file that is itself served, in the same folder. It is refused all the
  // same, so the rule concerns the link and not where it leads.
  fs::create_symlink(content / "creatives" / "real" / "banner.png",
                     content / "creatives" / "real" / "alias.png");
  // Here the link is in the middle of the requested path; the next one replaces a top-level
  // folder. Checking only the last part of a path would let both through.
  fs::create_directory_symlink(content / "elsewhere", content / "creatives" / "linked");
  fs::create_directory_symlink(content / "elsewhere", content / "assets");
  options_.contentDir = content;
  Start();
  const struct {
    const char* path;
    int status;
  } cases[] = {
      {"/creatives/real/banner.png", 200},   {"/creatives/passwd", 404},  {"/creatives/real/alias.png", 404},
      {"/creatives/linked/banner.png", 404}, {"/assets/banner.png", 404},
  };
  for (const auto& c : cases) {
    auto res = client_->Get(c.path);
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, c.status) << c.path;
    // The password file has a line starting with "root:", so its content would be noticed whatever
    // the status.
    EXPECT_EQ(res->body.find("root:"), std::string::npos) << c.path;
  }
}

// Forty clients send their heads a line a second, as slowly as a read time-out allows and never
// finishing; an ordinary client still gets its answer while they hang.
TEST_F(HostileClientsTest, SlowClientsDoNotKeepOthersWaiting) {
  Start();
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < 40; ++i) {
    slow.push_back(std::make_unique<RawClient>(server_->Port()));
    ASSERT_TRUE(slow.back()->Connected());
    // The blank line that ends a head is missing, so the server cannot regard the request as
    // complete.
    slow.back()->Send("GET " + std::string(kBanner) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  }
  std::atomic<bool> trickle = true;
  std::thread trickler([&] {
    while (trickle) {
      for (auto& s : slow)
        s->Send("X-Slow: 1\r\n");
      // The second between rounds is split into ten short sleeps, so clearing the flag ends the
      // thread without waiting a full second.
      for (int i = 0; i < 10 && trickle; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  // Let the slow ones take their seats first.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  httplib::Client normal("127.0.0.1", server_->Port());
  normal.set_connection_timeout(std::chrono::seconds(20));
  normal.set_read_timeout(std::chrono::seconds(20));
  auto res = normal.Get(kBanner);
  // Counted while the trickle is still running, so it shows the slow clients were connected and
  // unanswered when the normal client got its reply.
  std::size_t waiting = 0;
  for (const auto& s : slow)
    waiting += s->StillWaiting();
  // The thread is joined before the assertions: a failing ASSERT returns from the test, and
  // destroying a thread that is still joinable ends the program.
  trickle = false;
  trickler.join();
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(waiting, slow.size()) << "the slow clients should still be hanging, unanswered";
}

// A client that keeps sending a byte now and then, never finishing its request, is let go once the
// request has taken longer than the bound.
TEST_F(HostileClientsTest, ATrickleIsCutOffWhenTheRequestTakesTooLong) {
  // The bound covers the request as a whole. With a byte arriving every 100 ms below, a limit on
  // the gap between reads would not be reached.
  options_.limits.requestSeconds = 1;
  Start();
  RawClient slow(server_->Port());
  ASSERT_TRUE(slow.Connected());
  slow.Send("GET / HTTP/1.1\r\n");
  bool cut = false;
  for (int i = 0; i < 200 && !cut; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The cut shows either as an answer or close from the server, or as a failed send. 200 rounds
    // of 100 ms give it up to 20 s.
    cut = !slow.StillWaiting() || !slow.Send("X");
  }
  EXPECT_TRUE(cut) << "still reading the trickle after 20 s";
  ExpectStillAnswering();
}

TEST_F(HostileClientsTest, TheRecordKeepsTheLatestRequestsAndTheLogKeepsThemAll) {
  options_.limits.recordedRequests = 10;
  Start();
  for (int i = 0; i < 50; ++i)
    ASSERT_TRUE(client_->Get("/track/impression/app" + std::to_string(i)));
  const auto requests = server_->Requests();
  // Of app0 to app49 the record keeps the latest ten, app40 to app49, oldest first, while the
  // separate counter goes on to 50.
  ASSERT_EQ(requests.size(), 10u);
  EXPECT_EQ(requests.front().path, "/track/impression/app40");
  EXPECT_EQ(requests.back().path, "/track/impression/app49");
  EXPECT_EQ(server_->RequestCount(), 50u);
  // The server is stopped before its log is read, so the lines are counted once no more are being
  // written.
  server_->Stop();
  std::ifstream log(dir_ / "log.jsonl");
  std::size_t lines = 0;
  for (std::string line; std::getline(log, line);)
    ++lines;
  EXPECT_EQ(lines, 50u);
}

TEST(RoadsideServicesTest, AnEmptyHostIsAUsageError) {
  const std::string binary = std::string(ROADSIDE_BINARY_DIR) + "/app/roadside-services";
  // A server that wrongly starts is ended by timeout (status 124).
  std::FILE* run = ::popen(("timeout 10 '" + binary + "' --port 0 --host '' 2>&1").c_str(), "r");
  ASSERT_TRUE(run);
  std::string output;
  // Longer lines arrive in pieces and are joined again. Reading to the end before pclose keeps the
  // program from being stopped by a closed pipe before it has its own exit status.
  for (char buffer[256]; std::fgets(buffer, sizeof buffer, run);)
    output += buffer;
  const int status = ::pclose(run);
  // An exit status means something only if the command ended by exiting and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_NE(WEXITSTATUS(status), 124) << "roadside-services started with an empty host";
  EXPECT_NE(output.find("--host"), std::string::npos) << output;
}

}  // namespace
