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
// Every request is recorded (the latest in Requests(), all of them as one JSON line each in the log
// file when one is named) and may be bent by the fault plan (Faults.h). Every answer carries its simulated
// latency in the header "X-Simulated-Latency" (seconds): a client that runs on simulated time delivers the
// answer that much simulated time after it sent the request, so a run replays exactly whatever the real
// scheduling was. Delay faults are only that header unless realDelays is set (a device on real time
// pointed at roadside-services), then the server also sleeps.
//
// What one client may ask is bounded (ServerLimits): its body, its request line and headers, the
// time its request takes to arrive; several ranges are answered with the whole body once; links
// inside the content folder are not followed. The port is the server's alone: a busy one fails.
//
// Threads: Start and Stop from one owning thread; the handlers run on the server's own threads;
// Requests and Url from any thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/Faults.h"

namespace httplib {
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

// True for an address only this machine can reach (127.0.0.0/8, ::1, localhost).
bool IsLoopbackHost(const std::string& host);

// Bounds on what one client may ask of the server, so that none can take its memory or its threads.
struct ServerLimits {
  // A request body; a longer declared one is answered 413, a chunked one is cut off (400).
  std::size_t bodyBytes = 1 << 20;
  // The request line and headers together; past it the request is answered 400 and the connection
  // closed.
  std::size_t headBytes = 64 << 10;
  // From a request's first byte to its last; a client still sending then is let go.
  double requestSeconds = 10;
  // Requests() keeps this many of the latest requests; the log file keeps them all.
  std::size_t recordedRequests = 1000;
  // Connections served at once. Each holds a thread for as long as its request takes to arrive,
  // at most requestSeconds.
  std::size_t threads = 64;
};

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
  ServerLimits limits;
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

// A request that a client of this process hands over whole, as it would send it over a socket.
struct InProcessRequest {
  std::string method;                                        // "GET", "POST", ...
  std::string target;                                        // the path and the query
  std::vector<std::pair<std::string, std::string>> headers;  // as sent: Host, Content-Length, ...
  std::string body;
};

// What that client would read back off the socket.
struct InProcessAnswer {
  int status = 0;                                            // 0: the connection closed before any answer
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
  std::string body;                 // what came of the body: part of it when the connection broke off
  std::uint64_t declaredBytes = 0;  // the Content-Length the headers promised
  bool brokenOff = false;           // the connection closed before the whole declared body came
};

class Server {
 public:
  static std::unique_ptr<Server> Start(const ServerOptions& options, std::string& error);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Stops listening and waits for the handlers; the log is complete afterwards. Idempotent.
  void Stop();

  // Answers a request on the calling thread, without a socket, exactly as the server answers it
  // over one: the same routes, faults, bounds and request record. Until Stop.
  InProcessAnswer Answer(const InProcessRequest& request);

  int Port() const { return port_; }
  std::string Url() const;
  // The latest requests, oldest first (at most limits.recordedRequests of them).
  std::vector<RecordedRequest> Requests() const;
  // Every request recorded since the start, including those Requests() no longer holds.
  std::size_t RequestCount() const;

 private:
  class Routes;
  class Http;
  Server() = default;
  void Record(RecordedRequest request);

  ServerOptions options_;
  std::unique_ptr<Http> http_;
  std::unique_ptr<Routes> router_;
  std::thread thread_;
  int port_ = 0;
  FaultPlan faults_;
  std::FILE* log_ = nullptr;
  mutable std::mutex mutex_;
  std::deque<RecordedRequest> requests_;
  std::size_t requestCount_ = 0;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace services
