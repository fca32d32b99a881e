#include "services/Server.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>

#include "services/Routes.h"

namespace services {
namespace {

constexpr std::size_t kLoggedBodyLimit = 8192;
constexpr const char* kHeadersThatMatter[] = {"Content-Type", "User-Agent", "Range", "X-Simulated-Time"};

std::string FormatSeconds(double seconds) {
  std::ostringstream out;
  out.precision(6);
  out << std::fixed << seconds;
  return out.str();
}

bool LooksLikeText(const std::string& body) {
  for (unsigned char c : body)
    if (c < 0x09 || (c > 0x0d && c < 0x20)) return false;
  return true;
}

nlohmann::json ToJson(const RecordedRequest& r) {
  nlohmann::json headers = nlohmann::json::object();
  for (const auto& [name, value] : r.headers) headers[name] = value;
  nlohmann::json line = {{"time", r.time},     {"method", r.method}, {"path", r.path},
                         {"query", r.query},   {"headers", headers}, {"body", r.body},
                         {"status", r.status}};
  if (!r.fault.empty()) line["fault"] = r.fault;
  return line;
}

}  // namespace

std::string ErrorBody(const std::string& message) {
  return nlohmann::json{{"error", message}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

double BaseLatencySeconds(std::size_t bodyBytes) {
  // 40 ms round trip, 2 MB/s.
  return 0.04 + static_cast<double>(bodyBytes) / 2.0e6;
}

std::string RouteContext::BaseUrl(const httplib::Request& request) {
  const std::string host = request.get_header_value("Host");
  return "http://" + (host.empty() ? request.local_addr + ":" + std::to_string(request.local_port) : host);
}

// [SECTION] Routing with recording and faults around every handler

class Server::Routes final : public Router {
 public:
  explicit Routes(Server& server) : server_(server) {}

  void Get(const std::string& pattern, RouteHandler handler) override {
    server_.http_->Get(pattern, Wrap(std::move(handler)));
  }
  void Post(const std::string& pattern, RouteHandler handler) override {
    server_.http_->Post(pattern, Wrap(std::move(handler)));
  }

 private:
  httplib::Server::Handler Wrap(RouteHandler handler) {
    return [this, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
      Serve(handler, req, res);
    };
  }

  void Serve(const RouteHandler& handler, const httplib::Request& req, httplib::Response& res) {
    FaultAction fault = server_.faults_.Apply(req.method, req.path);
    if (fault.status != 0) {
      res.status = fault.status;
      res.set_content(ErrorBody("injected fault: status " + std::to_string(fault.status)), "application/json");
    } else {
      try {
        handler(context_, req, res);
      } catch (const std::exception& e) {
        res.status = 500;
        res.set_content(ErrorBody(e.what()), "application/json");
      }
    }
    if (res.status == -1) res.status = 200;
    if (fault.answer) res.body = *fault.answer;
    if (fault.contentType) {
      res.headers.erase("Content-Type");
      res.set_header("Content-Type", *fault.contentType);
    }
    if (fault.body == BodyFault::Malformed) {
      res.body = res.body.substr(0, res.body.size() / 2) + "\x01}{ not what was asked for";
    } else if (fault.body == BodyFault::Empty) {
      res.body.clear();
    }

    const double latency = BaseLatencySeconds(res.body.size()) + fault.delaySeconds;
    res.set_header("X-Simulated-Latency", FormatSeconds(latency));
    if (server_.options_.realDelays && fault.delaySeconds > 0)
      std::this_thread::sleep_for(std::chrono::duration<double>(fault.delaySeconds));

    if (fault.refuse || fault.body == BodyFault::Truncated) {
      // The headers promise the whole body; the connection closes after part of it (or none), which
      // the client sees as a broken transfer.
      auto body = std::make_shared<std::string>(std::move(res.body));
      const std::size_t sent = fault.refuse ? 0 : body->size() / 2;
      const std::string type = res.get_header_value("Content-Type");
      res.body.clear();
      res.set_content_provider(std::max<std::size_t>(body->size(), 1), type,
                               [body, sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset == 0 && sent > 0) sink.write(body->data(), sent);
                                 return false;
                               });
    }

    if (server_.options_.beforeAnswer) server_.options_.beforeAnswer(req.method, req.path);

    RecordedRequest record;
    record.method = req.method;
    record.path = req.path;
    if (const auto q = req.target.find('?'); q != std::string::npos) record.query = req.target.substr(q + 1);
    for (const char* name : kHeadersThatMatter)
      if (req.has_header(name)) record.headers.emplace_back(name, req.get_header_value(name));
    record.body = LooksLikeText(req.body) ? req.body.substr(0, kLoggedBodyLimit) : "<binary>";
    record.status = res.status;
    record.fault = fault.description;
    if (req.has_header("X-Simulated-Time")) {
      try {
        record.time = std::stod(req.get_header_value("X-Simulated-Time"));
      } catch (const std::exception&) {
        record.time = -1;
      }
    } else {
      record.time = std::chrono::duration<double>(std::chrono::steady_clock::now() - server_.started_).count();
    }
    server_.Record(std::move(record));
  }

  Server& server_;

 public:
  RouteContext context_;
};

// [SECTION] Start and stop

std::unique_ptr<Server> Server::Start(const ServerOptions& options, std::string& error) {
  std::error_code ec;
  if (!std::filesystem::is_directory(options.contentDir, ec)) {
    error = "no services content folder at " + options.contentDir.string();
    return nullptr;
  }
  std::unique_ptr<Server> server(new Server());
  server->options_ = options;
  server->started_ = std::chrono::steady_clock::now();
  if (!options.faultsPath.empty()) {
    auto plan = FaultPlan::Load(options.faultsPath.string(), error);
    if (!plan) return nullptr;
    server->faults_ = std::move(*plan);
  }
  if (!options.logPath.empty()) {
    server->log_ = std::fopen(options.logPath.c_str(), "w");
    if (!server->log_) {
      error = "cannot write the services log " + options.logPath.string();
      return nullptr;
    }
  }

  server->http_ = std::make_unique<httplib::Server>();
  // Clients here are a handful of curl connections that are reused; an idle socket need not hold a
  // worker for long.
  server->http_->set_keep_alive_timeout(1);
  // Answers go out as several writes (headers, then body); with Nagle's algorithm the second waits
  // for the client's delayed acknowledgement, 40 ms on Linux, and a headless run waits for every
  // answer.
  server->http_->set_tcp_nodelay(true);
  server->router_ = std::make_unique<Routes>(*server);
  server->router_->context_.contentDir = options.contentDir;
  server->router_->context_.remoteConfigPath =
      options.remoteConfigPath.empty() ? options.contentDir / "remote-config.json" : options.remoteConfigPath;
  for (RouteModule add : RouteModules()) add(*server->router_);
  // Anything no route knows is recorded too, as the 404 it gets.
  server->http_->set_error_handler([raw = server.get()](const httplib::Request& req, httplib::Response& res) {
    // Answers of a route were recorded already.
    if (res.status != 404 || res.has_header("X-Simulated-Latency")) return;
    RecordedRequest record;
    record.method = req.method;
    record.path = req.path;
    record.status = 404;
    record.time = std::chrono::duration<double>(std::chrono::steady_clock::now() - raw->started_).count();
    if (req.has_header("X-Simulated-Time")) {
      try {
        record.time = std::stod(req.get_header_value("X-Simulated-Time"));
      } catch (const std::exception&) {
      }
    }
    res.set_header("X-Simulated-Latency", FormatSeconds(BaseLatencySeconds(0)));
    raw->Record(std::move(record));
  });

  if (options.port == 0) {
    server->port_ = server->http_->bind_to_any_port(options.host);
  } else if (server->http_->bind_to_port(options.host, options.port)) {
    server->port_ = options.port;
  }
  if (server->port_ <= 0) {
    error = "cannot listen on " + options.host;
    if (options.port != 0) error += " port " + std::to_string(options.port);
    return nullptr;
  }
  server->thread_ = std::thread([raw = server.get()] { raw->http_->listen_after_bind(); });
  // 0.11 has no wait_until_ready: the socket is bound already, so connections queue until the loop
  // runs; waiting for it only keeps Stop from racing the start.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!server->http_->is_running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return server;
}

Server::~Server() { Stop(); }

void Server::Stop() {
  if (http_) http_->stop();
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  if (log_) {
    std::fclose(log_);
    log_ = nullptr;
  }
}

std::string Server::Url() const { return "http://" + options_.host + ":" + std::to_string(port_); }

std::vector<RecordedRequest> Server::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void Server::Record(RecordedRequest request) {
  std::lock_guard lock(mutex_);
  if (log_) {
    const std::string line = ToJson(request).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::fprintf(log_, "%s\n", line.c_str());
    std::fflush(log_);
  }
  requests_.push_back(std::move(request));
}

}  // namespace services
