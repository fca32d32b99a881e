#include "services/Server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "services/Routes.h"

namespace services {
namespace {

constexpr std::size_t kLoggedBodyLimit = 8192;
// The headers recorded are short by nature; a client's padded one is cut, so a record stays small.
constexpr std::size_t kLoggedHeaderLimit = 256;
constexpr const char* kHeadersThatMatter[] = {"Content-Type", "User-Agent", "Range", "X-Simulated-Time"};

// Six fixed decimals give microsecond steps, the time two body bytes take: 0.04 becomes
// "0.040000".
std::string FormatSeconds(double seconds) {
  std::ostringstream out;
  out.precision(6);
  out << std::fixed << seconds;
  return out.str();
}

// Tab to carriage return and everything from 0x20 up pass, as does an empty body. The bytes are
// read as unsigned because UTF-8 bytes above 0x7f could otherwise be negative and fail the first
// comparison.
bool LooksLikeText(const std::string& body) {
  for (unsigned char c : body)
    if (c < 0x09 || (c > 0x0d && c < 0x20)) return false;
  return true;
}

nlohmann::json ToJson(const RecordedRequest& r) {
  nlohmann::json headers = nlohmann::json::object();
  for (const auto& [name, value] : r.headers)
    headers[name] = value;
  nlohmann::json line = {{"time", r.time},     {"method", r.method}, {"path", r.path},    {"query", r.query},
                         {"headers", headers}, {"body", r.body},     {"status", r.status}};
  if (!r.fault.empty()) line["fault"] = r.fault;
  return line;
}

using Clock = std::chrono::steady_clock;

// One client connection as cpp-httplib's request parser reads it, with the bounds of ServerLimits
// that cpp-httplib 0.11 lacks: it reads any number of header lines, a chunked body of any length, and
// a byte every few seconds for ever. Past a bound the reads fail, cpp-httplib answers the request as
// malformed (400) and the connection closes.
//
// A connection in memory (no socket) reads the request from a string and writes the answer to
// another, through the same bounds, so an answer made in this process is the one the socket gives.
class Connection final : public httplib::Stream {
 public:
  Connection(int sock, const ServerLimits& limits, const std::atomic<int>& listening,
             std::chrono::seconds readTimeout, std::chrono::seconds writeTimeout)
      : sock_(sock),
        limits_(limits),
        listening_(listening),
        readTimeout_(readTimeout),
        writeTimeout_(writeTimeout) {}
  Connection(std::string_view request, std::string& answer, int localPort, const ServerLimits& limits,
             const std::atomic<int>& listening)
      : sock_(-1),
        limits_(limits),
        listening_(listening),
        readTimeout_(0),
        writeTimeout_(0),
        request_(request),
        answer_(&answer),
        localPort_(localPort) {}

  // Waits up to `idle` for the next request's first byte; false when none comes, the client left or
  // the server stops.
  bool AwaitRequest(std::chrono::seconds idle) const {
    return pos_ < end_ || Wait(POLLIN, Clock::now() + idle, true);
  }

  // Fresh budgets and a fresh clock for the next request.
  void BeginRequest() {
    headBytes_ = 0;
    inBody_ = false;
    lastFour_ = 0;
    bodyBytes_ = 0;
    bodyLimit_ = std::numeric_limits<std::size_t>::max();
    deadline_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(limits_.requestSeconds));
  }
  // A body of declared length cpp-httplib bounds itself (413); one without is bounded here.
  void LimitBody(std::size_t bytes) { bodyLimit_ = bytes; }
  // A bound was passed: the rest of what the client sends is not read.
  bool Spent() const { return spent_; }

  bool is_readable() const override {
    if (answer_) return pos_ < end_ || !request_.empty();
    return pos_ < end_ || Wait(POLLIN, ReadUntil(), true);
  }
  bool is_writable() const override { return answer_ || Wait(POLLOUT, Clock::now() + writeTimeout_, false); }

  ssize_t read(char* out, std::size_t size) override {
    if (spent_) return -1;
    if (pos_ == end_) {
      if (!answer_ && !Wait(POLLIN, ReadUntil(), true)) return Spend();
      const ssize_t n = answer_ ? Take() : ::recv(sock_, buffer_.data(), buffer_.size(), 0);
      if (n <= 0) return n;
      pos_ = 0;
      end_ = static_cast<std::size_t>(n);
    }
    const std::size_t admitted = Admit(std::min(size, end_ - pos_));
    if (admitted == 0) return Spend();
    std::memcpy(out, buffer_.data() + pos_, admitted);
    pos_ += admitted;
    return static_cast<ssize_t>(admitted);
  }

  ssize_t write(const char* data, std::size_t size) override {
    if (answer_) {
      answer_->append(data, size);
      return static_cast<ssize_t>(size);
    }
    if (!is_writable()) return -1;
    return ::send(sock_, data, size, MSG_NOSIGNAL);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    if (answer_) return Loopback(ip, port, 0);
    Address(::getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    if (answer_) return Loopback(ip, port, localPort_);
    Address(::getsockname, ip, port);
  }
  int socket() const override { return sock_; }

 private:
  // The next bytes of the request in memory into the buffer; 0 once it is all read, as from a
  // client that sent it and closed.
  ssize_t Take() {
    const std::size_t n = std::min(buffer_.size(), request_.size());
    std::memcpy(buffer_.data(), request_.data(), n);
    request_.remove_prefix(n);
    return static_cast<ssize_t>(n);
  }
  static void Loopback(std::string& ip, int& port, int number) {
    ip = "127.0.0.1";
    port = number;
  }

  Clock::time_point ReadUntil() const { return std::min(deadline_, Clock::now() + readTimeout_); }

  ssize_t Spend() {
    spent_ = true;
    return -1;
  }

  // How many of the next `size` buffered bytes the request's budgets admit. The head ends at its
  // first empty line; what follows is body.
  std::size_t Admit(std::size_t size) {
    std::size_t n = 0;
    for (; n < size && !inBody_; ++n) {
      if (++headBytes_ > limits_.headBytes) return n;
      lastFour_ = (lastFour_ << 8) | static_cast<unsigned char>(buffer_[pos_ + n]);
      inBody_ = lastFour_ == 0x0d0a0d0a;
    }
    const std::size_t body = std::min(size - n, bodyLimit_ - bodyBytes_);
    bodyBytes_ += body;
    return n + body;
  }

  // Waits until the socket is ready for `events` or `until` has passed; a read also ends when the
  // server stops, so that stopping need not wait out a slow client.
  bool Wait(short events, Clock::time_point until, bool endsWithServer) const {
    for (;;) {
      if (endsWithServer && listening_ == -1) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return false;
      pollfd fd{sock_, events, 0};
      const int ready = ::poll(&fd, 1, static_cast<int>(std::min<long long>(left, 100)));
      if (ready > 0) return true;  // ready, or an error the next recv or send reports
      if (ready < 0 && errno != EINTR) return false;
    }
  }

  void Address(int (*get)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    std::array<char, NI_MAXHOST> host{};
    std::array<char, NI_MAXSERV> service{};
    if (get(sock_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host.data(), host.size(), service.data(),
                      service.size(), NI_NUMERICHOST | NI_NUMERICSERV) != 0)
      return;
    ip = host.data();
    port = std::atoi(service.data());
  }

  const int sock_;
  const ServerLimits& limits_;
  const std::atomic<int>& listening_;
  const std::chrono::seconds readTimeout_;
  const std::chrono::seconds writeTimeout_;
  std::array<char, 4096> buffer_{};
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::size_t headBytes_ = 0;
  bool inBody_ = false;
  std::uint32_t lastFour_ = 0;
  std::size_t bodyBytes_ = 0;
  std::size_t bodyLimit_ = std::numeric_limits<std::size_t>::max();
  Clock::time_point deadline_{};
  bool spent_ = false;
  std::string_view request_;       // in memory: what the client sends, not read yet
  std::string* answer_ = nullptr;  // in memory: what the server sent
  int localPort_ = 0;
};

}  // namespace

// cpp-httplib's server with its own connections (Connection), its own socket options and enough
// threads.
class Server::Http final : public httplib::Server {
 public:
  explicit Http(const ServerLimits& limits) : limits_(limits) {
    new_task_queue = [threads = limits.threads] { return new httplib::ThreadPool(threads); };
    // cpp-httplib's default adds SO_REUSEPORT, with which a second server binds a busy port and the
    // kernel splits the connections between the two. SO_REUSEADDR alone still lets a run take the
    // port of one that has just ended.
    set_socket_options([](int sock) {
      int yes = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    set_payload_max_length(limits.bodyBytes);
  }

  // cpp-httplib listens with a backlog of 5: in a burst of connections (a page's files, a few
  // clients at once) the rest have their first packet dropped and retry a second later. Listening
  // again on the bound socket only lengthens the queue.
  void LengthenBacklog() { ::listen(svr_sock_, SOMAXCONN); }

  // What the server writes back for one request that a client sent whole and then waited on, as on
  // a connection that stays open: the bytes, headers and (perhaps part of) the body.
  std::string AnswerInMemory(std::string_view request, int port) {
    std::string answer;
    Connection connection(request, answer, port, limits_, svr_sock_);
    bool closed = false;
    ServeOne(connection, false, closed);
    return answer;
  }

 private:
  bool process_and_close_socket(int sock) override {
    Connection connection(sock, limits_, svr_sock_, std::chrono::seconds(read_timeout_sec_),
                          std::chrono::seconds(write_timeout_sec_));
    for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
      if (!connection.AwaitRequest(std::chrono::seconds(keep_alive_timeout_sec_))) break;
      bool closed = false;
      if (!ServeOne(connection, left == 1, closed) || closed || connection.Spent()) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return true;
  }

  bool ServeOne(Connection& connection, bool last, bool& closed) {
    connection.BeginRequest();
    return process_request(connection, last, closed, [&](httplib::Request& req) {
      // Several ranges, each of which may be the whole body, would multiply the answer; a server may
      // ignore Range, and then sends the body once.
      if (req.ranges.size() > 1) req.ranges.clear();
      if (!req.has_header("Content-Length")) connection.LimitBody(limits_.bodyBytes);
    });
  }

  const ServerLimits limits_;
};

bool IsLoopbackHost(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1)
    return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
  return false;
}

std::string ErrorBody(const std::string& message) {
  return nlohmann::json{{"error", message}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A body of 200,000 bytes gives 0.04 + 0.1 = 0.14 s; an empty one gives 0.04 s.
double BaseLatencySeconds(std::size_t bodyBytes) {
  // 40 ms round trip, 2 MB/s.
  return 0.04 + static_cast<double>(bodyBytes) / 2.0e6;
}

std::string RouteContext::BaseUrl(const httplib::Request& request) {
  // Without a Host header the address and port the connection arrived on are used.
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
  // The lambda keeps a bare this, so the Routes object must outlive the handlers; ~Server ensures
  // it by stopping and joining before members are destroyed.
  httplib::Server::Handler Wrap(RouteHandler handler) {
    return [this, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
      Serve(handler, req, res);
    };
  }

  void Serve(const RouteHandler& handler, const httplib::Request& req, httplib::Response& res) {
    FaultAction fault = server_.faults_.Apply(req.method, req.path);
    if (fault.status != 0) {
      res.status = fault.status;
      res.set_content(ErrorBody("injected fault: status " + std::to_string(fault.status)),
                      "application/json");
    } else {
      try {
        handler(context_, req, res);
      } catch (const std::exception& e) {
        res.status = 500;
        res.set_content(ErrorBody(e.what()), "application/json");
      }
    }
    if (res.status == -1) res.status = req.ranges.empty() ? 200 : 206;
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
      if (req.has_header(name))
        record.headers.emplace_back(name, req.get_header_value(name).substr(0, kLoggedHeaderLimit));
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
      record.time =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - server_.started_).count();
    }
    server_.Record(std::move(record));
  }

  Server& server_;

 public:
  // Filled by Start before the thread begins and only read by handlers, so it needs no lock.
  RouteContext context_;
};

// [SECTION] Start and stop

std::unique_ptr<Server> Server::Start(const ServerOptions& options, std::string& error) {
  if (options.host.empty()) {
    error = "no host to listen on";
    return nullptr;
  }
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

  server->http_ = std::make_unique<Http>(options.limits);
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
  for (RouteModule add : RouteModules())
    add(*server->router_);
  // Anything no route answers is recorded too, as the error it gets: a 404 for what no route knows,
  // a refusal for what breaks a bound.
  server->http_->set_error_handler([raw = server.get()](const httplib::Request& req, httplib::Response& res) {
    // Answers of a route were recorded already.
    if (res.has_header("X-Simulated-Latency")) return;
    RecordedRequest record;
    record.method = req.method;
    record.path = req.path;
    record.status = res.status;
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
  server->http_->LengthenBacklog();
  server->thread_ = std::thread([raw = server.get()] { raw->http_->listen_after_bind(); });
  // 0.11 has no wait_until_ready: the socket is bound already, so connections queue until the loop
  // runs; waiting for it only keeps Stop from racing the start.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!server->http_->is_running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return server;
}

Server::~Server() {
  Stop();
}

void Server::Stop() {
  // stop makes the listening loop return; without it the join would wait forever. The log closes
  // last because handlers write to it until the join.
  if (http_) http_->stop();
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  if (log_) {
    std::fclose(log_);
    log_ = nullptr;
  }
}

// [SECTION] Answers in this process

namespace {

bool IsNamed(const std::string& name, const char* wanted) {
  return name.size() == std::strlen(wanted) &&
         std::equal(name.begin(), name.end(), wanted, [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(b);
         });
}

// The answer as a client reads it off the wire: the status line, the headers in the order sent and
// what came of the body.
InProcessAnswer ReadAnswer(const std::string& wire, const std::string& method) {
  InProcessAnswer answer;
  const std::size_t headEnd = wire.find("\r\n\r\n");
  if (headEnd == std::string::npos) return answer;  // closed before an answer
  std::size_t line = wire.find("\r\n");
  const std::size_t space = wire.find(' ');
  if (space == std::string::npos || space > line) return answer;
  answer.status = std::atoi(wire.c_str() + space + 1);
  while (line < headEnd) {
    const std::size_t start = line + 2;
    line = wire.find("\r\n", start);
    const std::size_t colon = wire.find(':', start);
    if (colon == std::string::npos || colon > line) continue;
    std::size_t value = colon + 1;
    while (value < line && wire[value] == ' ')
      ++value;
    answer.headers.emplace_back(wire.substr(start, colon - start), wire.substr(value, line - value));
    if (IsNamed(answer.headers.back().first, "Content-Length"))
      answer.declaredBytes = std::strtoull(answer.headers.back().second.c_str(), nullptr, 10);
  }
  // A HEAD answer, and these statuses, declare a length and carry no body.
  if (method == "HEAD" || answer.status == 204 || answer.status == 304) return answer;
  answer.body = wire.substr(headEnd + 4);
  answer.brokenOff = answer.body.size() < answer.declaredBytes;
  return answer;
}

}  // namespace

InProcessAnswer Server::Answer(const InProcessRequest& request) {
  std::string wire = request.method + " " + request.target + " HTTP/1.1\r\n";
  for (const auto& [name, value] : request.headers)
    wire += name + ": " + value + "\r\n";
  wire += "\r\n";
  wire += request.body;
  return ReadAnswer(http_->AnswerInMemory(wire, port_), request.method);
}

std::string Server::Url() const {
  const bool v6 = options_.host.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + options_.host + "]" : options_.host) + ":" + std::to_string(port_);
}

std::vector<RecordedRequest> Server::Requests() const {
  std::lock_guard lock(mutex_);
  return {requests_.begin(), requests_.end()};
}

std::size_t Server::RequestCount() const {
  std::lock_guard lock(mutex_);
  return requestCount_;
}

void Server::Record(RecordedRequest request) {
  std::lock_guard lock(mutex_);
  if (log_) {
    const std::string line = ToJson(request).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::fprintf(log_, "%s\n", line.c_str());
    std::fflush(log_);
  }
  requests_.push_back(std::move(request));
  ++requestCount_;
  while (requests_.size() > options_.limits.recordedRequests)
    requests_.pop_front();
}

}  // namespace services
