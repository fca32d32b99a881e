// The local services over real HTTP on 127.0.0.1: the waterfall answer, clicks, files and their
// types, the request log and every kind of injected fault.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "services/Server.h"

namespace {

namespace fs = std::filesystem;

// ROADSIDE_CONTENT_DIR has to come from the build as a string literal. The tests read this folder
// in place; what they write goes under dir_, which TearDown deletes.
const fs::path kContent = fs::path(ROADSIDE_CONTENT_DIR) / "services";

// SetUp makes just the folder. The server waits for the test body, because a fault plan or another
// content folder has to be in the options before Server::Start reads them.
class ServerTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time apart. Tests in one process
    // share the name, which works because each TearDown removes the folder before the next SetUp.
    dir_ = fs::temp_directory_path() / ("services_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The server goes before the folder, since its log file lives in there. Resetting an empty
    // pointer does nothing, so a test whose start failed still cleans up.
    server_.reset();
    fs::remove_all(dir_);
  }

  // An empty string means no fault plan: faultsPath then keeps its default and no file is written.
  void Start(const std::string& faults = "") {
    services::ServerOptions options;
    options.contentDir = kContent;
    options.logPath = dir_ / "log.jsonl";
    if (!faults.empty()) {
      options.faultsPath = dir_ / "faults.json";
      // The stream is a temporary, destroyed at the end of this statement, so the plan is flushed
      // and closed before Server::Start opens it.
      std::ofstream(options.faultsPath) << faults;
    }
    std::string error;
    server_ = services::Server::Start(options, error);
    ASSERT_TRUE(server_) << error;
    // The options name no port, so the client can be made only once the server is running and can
    // tell its own.
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->Port());
  }

  // The result converts to false when no whole answer arrived, which is why tests check it before
  // they read the status or body.
  httplib::Result Queue(const std::string& body) {
    return client_->Post("/api/queue", body, "application/json");
  }

  fs::path dir_;
  std::unique_ptr<services::Server> server_;
  std::unique_ptr<httplib::Client> client_;
};

// A valid request that asks for four units. The log test reads its app_id back out of the logged
// body.
constexpr const char* kQueueBody =
    R"({"idfa":"x","idfv":"","app_id":"com.roadside","ad_units":["banner","video","interstitial","rewarded"]})";

TEST_F(ServerTest, QueueAnswersEveryUnitAskedWithAddressesOnThisServer) {
  Start();
  // Two units are asked for, so the missing banner below shows that the answer follows the request
  // and not the whole catalogue.
  auto res = Queue(R"({"app_id":"com.qvgames.diner","ad_units":["video","interstitial"]})");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  const auto answer = nlohmann::json::parse(res->body);
  EXPECT_EQ(answer["app"], "com.qvgames.diner");
  EXPECT_FALSE(answer["ad_units"].contains("banner"));
  ASSERT_EQ(answer["ad_units"]["video"].size(), 3u) << "the asking app is never promoted to itself";
  const auto& interstitial = answer["ad_units"]["interstitial"][0];
  // The expected prefix is taken from the running server, because its port is not known
  // beforehand.
  const std::string base = server_->Url();
  EXPECT_TRUE(interstitial["assets"]["html"].get<std::string>().starts_with(base + "/pages/"));
  EXPECT_TRUE(interstitial["assets"]["video"].get<std::string>().starts_with(base + "/creatives/"));
  EXPECT_TRUE(interstitial["click_url"].get<std::string>().starts_with(base + "/click/"));
}

TEST_F(ServerTest, BadQueueAndEventBodiesAnswer400) {
  Start();
  // Bytes that are not UTF-8 are a bad body too, not a failure of the server (which a client retries);
  // so is a request nested past any request's depth.
  const std::string deep =
      R"({"app_id": "a", "ad_units": [], "x": )" + std::string(10000, '[') + std::string(10000, ']') + "}";
  // deep is well formed and has both required fields, so its depth is the one thing left to
  // refuse. It is passed as c_str() because the braced list needs a single element type, const
  // char*. "\xc3" opens a two-byte UTF-8 sequence that the closing quote cuts short.
  for (const std::string body : {"", "not json", "[]", R"({"app_id": 5, "ad_units": []})",
                                 R"({"app_id": "a"})", "\xff", "{\"app_id\": \"\xc3\"}", deep.c_str()}) {
    // Cut to 60 characters, or a failure on deep would print some 20000 brackets.
    SCOPED_TRACE(body.substr(0, 60));
    auto res = Queue(body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
  }
  // The bytes FE and FF occur in no UTF-8 text. The first event body is valid JSON and fails for
  // want of an event_type.
  for (const auto& [path, body] :
       {std::pair{"/api/event", R"({"app_id":"a"})"}, std::pair{"/api/event", "\xfe\xff"},
        std::pair{"/send-data/v1", "[1]"}, std::pair{"/send-data/v1", "\xfe\xff"}}) {
    SCOPED_TRACE(std::string(path) + " " + body);
    auto res = client_->Post(path, body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
  }
  // The counterpart to the first case above: event_type alone is enough for this route, so app_id
  // is not required.
  auto res = client_->Post("/api/event", R"({"event_type":"display"})", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

// A catalogue the server cannot read is its own failure, a 500 whose text quotes the bad bytes
// readably; the server (and the program that embeds it) goes on.
TEST_F(ServerTest, AnUnreadableCatalogueAnswers500AndTheServerGoesOn) {
  // Start is bypassed because it fixes contentDir to the real content. The folder exists, so the
  // server starts, and the broken catalogue shows up only when a request needs it.
  const fs::path content = dir_ / "content";
  fs::create_directories(content);
  std::ofstream(content / "catalog.json") << "{\"games\": [\xff]}";
  services::ServerOptions options;
  options.contentDir = content;
  std::string error;
  server_ = services::Server::Start(options, error);
  ASSERT_TRUE(server_) << error;
  client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->Port());
  // The second round is the proof that the server survived the first failure.
  for (int i = 0; i < 2; ++i) {
    auto res = Queue(kQueueBody);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 500);
    // accept also checks UTF-8, so an error text that copied the raw FF byte into the body would
    // fail here.
    EXPECT_TRUE(nlohmann::json::accept(res->body)) << res->body;
  }
}

TEST_F(ServerTest, ClickRedirectsToTheStorePageAndUnknownAppsAreNotFound) {
  Start();
  // httplib clients do not follow redirects unless told to, so the 302 itself is seen and no
  // request leaves for the store.
  auto res = client_->Get("/click/com.qvgames.carwash?unit=banner");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 302);
  EXPECT_EQ(res->get_header_value("Location"),
            "https://play.google.com/store/apps/details?id=com.qvgames.carwash&referrer=roadside");
  res = client_->Get("/click/com.unknown");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
}

TEST_F(ServerTest, FilesCarryTheirContentTypeAndNothingOutsideTheirFolderIsServed) {
  Start();
  // A null type means the header is not compared. Both catalog.json rows aim at a file that exists
  // one level above creatives, so their 404 comes from the folder limit and not from a missing
  // file; %2e%2e is ".." percent-encoded.
  const struct {
    const char* path;
    int status;
    const char* type;
  } cases[] = {
      {"/creatives/diner/video.mp4", 200, "video/mp4"},
      {"/creatives/diner/banner.png", 200, "image/png"},
      {"/pages/host.html", 200, "text/html; charset=utf-8"},
      {"/creatives/../catalog.json", 404, nullptr},
      {"/creatives/%2e%2e/catalog.json", 404, nullptr},
      {"/creatives/diner/missing.png", 404, nullptr},
      {"/nothing/here", 404, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto res = client_->Get(c.path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    if (c.type) {
      EXPECT_EQ(res->get_header_value("Content-Type"), c.type);
    }
    // Checked for the 404 rows too: error answers carry the latency header like the others.
    EXPECT_TRUE(res->has_header("X-Simulated-Latency"));
  }
}

TEST_F(ServerTest, EveryRequestIsLoggedWithTheSendersSimulatedTime) {
  Start();
  httplib::Headers headers = {{"X-Simulated-Time", "12.500000"}};
  ASSERT_TRUE(client_->Post("/api/queue", headers, kQueueBody, "application/json"));
  ASSERT_TRUE(client_->Get("/nothing"));
  // Stopping first keeps the test from depending on when a running server writes its lines out.
  server_->Stop();
  std::ifstream log(dir_ / "log.jsonl");
  std::string line;
  std::vector<nlohmann::json> lines;
  while (std::getline(log, line))
    lines.push_back(nlohmann::json::parse(line));
  // An ASSERT, because lines[1] below must exist.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["time"], 12.5);
  EXPECT_EQ(lines[0]["method"], "POST");
  EXPECT_EQ(lines[0]["path"], "/api/queue");
  EXPECT_EQ(lines[0]["headers"]["Content-Type"], "application/json");
  // The body is logged as a string, not as nested JSON, so it takes a second parse.
  EXPECT_EQ(nlohmann::json::parse(lines[0]["body"].get<std::string>())["app_id"], "com.roadside");
  EXPECT_EQ(lines[0]["status"], 200);
  EXPECT_EQ(lines[1]["status"], 404);
}

TEST_F(ServerTest, StatusFaultsFollowTheAttemptsThenTheRouteAnswers) {
  Start(R"({"faults": [{"route": "POST /api/queue", "status": [500, 503, 200, 400]}]})");
  std::vector<int> statuses;
  for (int i = 0; i < 5; ++i)
    statuses.push_back(Queue(kQueueBody)->status);
  // Attempts 1 to 4 take the four listed statuses. The fifth is past the end and gets the route's
  // own 200; a list that started over would give 500.
  EXPECT_EQ(statuses, (std::vector<int>{500, 503, 200, 400, 200}));
  // Requests() is indexed from 0 while attempts count from 1.
  EXPECT_EQ(server_->Requests()[0].fault, "status 500 on attempt 1");
}

TEST_F(ServerTest, BodyTypeDelayAndRefusalFaults) {
  Start(R"({"faults": [
    {"route": "GET /creatives/diner/*", "body": "truncated"},
    {"route": "GET /creatives/carwash/banner.png", "contentType": "text/plain", "attempts": [1]},
    {"route": "POST /api/queue", "body": "malformed", "delaySeconds": 4},
    {"route": "GET /track/*", "refuse": true},
    {"route": "POST /send-data/v1", "answer": {"status": 1}},
    {"route": "POST /send-data/ironsource/v1", "answer": "not json", "attempts": [1]}
  ]})");
  // Truncated and refused answers break the transfer; the client sees no whole answer.
  EXPECT_FALSE(client_->Get("/creatives/diner/video.mp4"));
  // The same client goes on after these failures, as httplib opens a new connection for the next
  // request.
  EXPECT_FALSE(client_->Get("/track/impression/a"));

  auto typed = client_->Get("/creatives/carwash/banner.png");
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->get_header_value("Content-Type"), "text/plain");
  // One header means the fault replaced the file's type and did not add a second beside it.
  EXPECT_EQ(typed->get_header_value_count("Content-Type"), 1u);
  typed = client_->Get("/creatives/carwash/banner.png");
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->get_header_value("Content-Type"), "image/png") << "only attempt 1 was listed";

  auto malformed = Queue(kQueueBody);
  ASSERT_TRUE(malformed);
  EXPECT_EQ(malformed->status, 200);
  EXPECT_FALSE(nlohmann::json::accept(malformed->body));
  // At least 4, not exactly 4, leaves room for latency of the route's own. The delay is read from
  // the header, not timed.
  EXPECT_GE(std::stod(malformed->get_header_value("X-Simulated-Latency")), 4.0);

  // An answer of the plan's own, with the route's status; a string is the body as it is.
  const std::string record = R"({"n": 1})";
  // Row order matters: the second row uses up attempt 1 of the ironsource route, so the third gets
  // the route's own answer. Bodies are compared byte for byte, so the plan's {"status": 1} has to
  // come back without its space.
  const struct {
    const char* path;
    const char* body;
  } answers[] = {{"/send-data/v1", R"({"status":1})"},
                 {"/send-data/ironsource/v1", "not json"},
                 {"/send-data/ironsource/v1", R"({"status":"ok"})"}};
  for (const auto& a : answers) {
    auto res = client_->Post(a.path, record, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, a.body);
  }
}

TEST(FaultPlanTest, BadPlansAreRefusedWithTheReason) {
  const std::string deepAnswer = R"({"faults": [{"route": "POST /api/queue", "answer": )" +
                                 std::string(100000, '[') + std::string(100000, ']') + "}]}";
  // reason is a part of the expected message. Faults are numbered from 0, so the misspelt field in
  // the second rule is reported under faults[1].
  const struct {
    std::string text;
    const char* reason;
  } cases[] = {
      {"nope", "parse"},
      {R"({"rules": []})", "\"faults\" list"},
      {R"({"faults": [], "comment": "x"})", "comment: unknown field"},
      {R"({"faults": [{"status": [500]}]})", "faults[0]: every fault needs a \"route\""},
      {R"({"faults": [{"route": "GET x"}]})", "faults[0].route: the route's path must start with '/'"},
      {R"({"faults": [{"route": "POST /api/queue"}, {"route": "POST /api/queue", "stauts": [500]}]})",
       "faults[1].stauts: unknown field"},
      {R"({"faults": [{"route": "POST /api/queue", "body": "weird"}]})", "faults[0].body: is one of"},
      {R"({"faults": [{"route": "POST /api/queue", "delaySeconds": -1}]})", "faults[0].delaySeconds"},
      {R"({"faults": [{"route": "POST /api/queue", "status": ["500"]}]})",
       "faults[0].status: must be a list"},
      {R"({"faults": [{"route": "POST /api/queue", "status": 5e9}]})", "faults[0].status: must be a list"},
      // Routes nothing answers: the fault would never fire.
      {R"({"faults": [{"route": "GET /api/queue"}]})",
       "faults[0].route: no route answers \"GET /api/queue\""},
      {R"({"faults": [{"route": "POST /api/queues"}]})", "no route answers"},
      {R"({"faults": [{"route": "GET /creatives/"}]})", "no route answers"},
      {R"({"faults": [{"route": "GET /nothing/*"}]})", "no route answers"},
      {R"({"faults": [{"route": "get /remote-config"}]})", "no route answers"},
      // An answer is written out as JSON: one nested this deep would overflow the stack.
      {deepAnswer, "the JSON nests deeper than 32 levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    std::string error;
    EXPECT_FALSE(services::FaultPlan::Parse(c.text, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST(FaultPlanTest, RoutesAreAcceptedWhenSomeRouteAnswersThem) {
  // A route may leave out the method, and a trailing '*' may cover many routes or part of one.
  // "GET /creatives/" without the star is refused in the test above.
  for (const char* route : {"POST /api/queue", "/api/queue", "GET /track/*", "GET /track/impression/diner",
                            "GET /creatives/*", "GET /creatives/diner/*", "GET /creatives/diner/video.mp4",
                            "POST /send-data/*", "GET /remote-config", "GET /*"}) {
    SCOPED_TRACE(route);
    std::string error;
    // The braces build {"faults": [{"route": ..., "status": 500}]}: the extra pair makes the
    // one-rule list. The status is a bare number here, which is accepted as well as a list.
    const auto plan = services::FaultPlan::Parse(
        nlohmann::json{{"faults", {{{"route", route}, {"status", 500}}}}}.dump(), error);
    ASSERT_TRUE(plan) << error;
    EXPECT_EQ(plan->RuleCount(), 1u);
  }
}

TEST(ServerStartTest, MissingContentOrFaultFileIsRefused) {
  std::string error;
  services::ServerOptions options;
  options.contentDir = "/nonexistent/services";
  EXPECT_FALSE(services::Server::Start(options, error));
  EXPECT_NE(error.find("no services content"), std::string::npos);
  // With the content folder now valid, the second start gets as far as the fault file, so the two
  // refusals are told apart by their messages.
  options.contentDir = kContent;
  options.faultsPath = "/nonexistent/f.json";
  EXPECT_FALSE(services::Server::Start(options, error));
  EXPECT_NE(error.find("cannot read"), std::string::npos);
}

}  // namespace
