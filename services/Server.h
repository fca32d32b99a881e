#pragma once
// The local stand-in for the publisher's backends: one HTTP server (cpp-httplib) on a loopback port
// with the waterfall API, tracking and click addresses, creative and asset files, and whatever the
// route table (Routes.cpp) adds. `roadside` embeds it; `roadside-services` runs it alone.
//
//   std::string error;
//   auto server = services::Server::Start({.contentDir = "content/services"}, error);
//   if (!server) ...;                 // error says why (no content, bad fault file, no port)
//   server->Url();                    // "http://127.0.0.1:40123"
//
// Every request is recorded (Requests(), and one JSON line each in the log file when one is named)
// and may be bent by the fault plan (Faults.h). Every answer carries its simulated latency in the
// header "X-Simulated-Latency" (seconds): a client that runs on simulated time delivers the answer
// that much simulated time after it sent the request, so a run replays exactly whatever the real
// scheduling was. Delay faults are only that header unless realDelays is set (a device on real time
// pointed at roadside-services), then the server also sleeps.
//
// Threads: Start and Stop from one owning thread; the handlers run on the server's own threads;
// Requests and Url from any thread.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/Faults.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace services {

// Simulated latency of an answer without a delay fault: a short round trip plus the transfer of
// its body at a modest mobile rate.
double BaseLatencySeconds(std::size_t bodyBytes);

// The body of an error answer, {"error": message}; bytes of the message that are not UTF-8 (a
// parse error quotes the caller's) are replaced rather than refused.
std::string ErrorBody(const std::string& message);

struct ServerOptions {
  std::filesystem::path contentDir;  // the services' content (catalogue, creatives, assets)
  std::filesystem::path logPath;     // one JSON line per request; empty: none
  std::filesystem::path faultsPath;  // the fault plan; empty: none
  // The remote configuration served at GET /remote-config; empty: remote-config.json in contentDir.
  std::filesystem::path remoteConfigPath;
  std::string host = "127.0.0.1";
  int port = 0;  // 0: any free port
  bool realDelays = false;
  // Called on the handler's thread with each request's method and path just before its answer goes
  // out (and is recorded). A test may block in it to hold that answer back for as long as it likes;
  // a headless client waiting for the answer stands still meanwhile. Empty: none.
  std::function<void(const std::string& method, const std::string& path)> beforeAnswer;
};

// One request as recorded.
struct RecordedRequest {
  double time = 0;  // the sender's simulated time when it said so, else seconds since the start
  std::string method;
  std::string path;
  std::string query;
  std::vector<std::pair<std::string, std::string>> headers;  // the ones that matter
  std::string body;
  int status = 0;
  std::string fault;  // what the fault plan did; empty when nothing
};

// What a route handler sees besides the request: where the content is and how to name addresses on
// this server as the caller reached it.
struct RouteContext {
  std::filesystem::path contentDir;
  std::filesystem::path remoteConfigPath;
  // "http://<Host header>" for this request, so addresses work from wherever the caller stands.
  static std::string BaseUrl(const httplib::Request& request);
};

using RouteHandler = std::function<void(const RouteContext&, const httplib::Request&, httplib::Response&)>;

// The route table seen by the route modules: each route gets recording and faults around it.
class Router {
 public:
  virtual ~Router() = default;
  virtual void Get(const std::string& pattern, RouteHandler handler) = 0;
  virtual void Post(const std::string& pattern, RouteHandler handler) = 0;
};

class Server {
 public:
  static std::unique_ptr<Server> Start(const ServerOptions& options, std::string& error);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Stops listening and waits for the handlers; the log is complete afterwards. Idempotent.
  void Stop();

  int Port() const { return port_; }
  std::string Url() const;
  std::vector<RecordedRequest> Requests() const;

 private:
  class Routes;
  Server() = default;
  void Record(RecordedRequest request);

  ServerOptions options_;
  std::unique_ptr<httplib::Server> http_;
  std::unique_ptr<Routes> router_;
  std::thread thread_;
  int port_ = 0;
  FaultPlan faults_;
  std::FILE* log_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace services
