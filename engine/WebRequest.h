#pragma once
// Web requests: HTTP over libcurl on one worker thread, answers delivered on the main thread.
//
//   auto handle = WebRequest::Get(url).SetTimeoutSeconds(5).Send([](const WebResponse& r) { ... });
//   WebResponse r = co_await WebRequest::Post(url, body, "application/json").Send();
//
// Threads: WebRequest and WebResponse are plain values any thread may build and copy. Send, Abort
// and WebRequests::Shutdown are main-thread calls. The worker owns every curl handle; the main thread
// only queues requests and receives answers, which arrive in the input phase of a later frame (never
// inside Send), so a callback always runs on the main thread between frames' work. A callback that
// throws (on an answer it did not expect) is logged as an error; the frame loop goes on.
//
// Abort and shut-down: an aborted callback-form request never calls back; an aborted awaitable
// request resumes its awaiter with Result Aborted (a coroutine left suspended forever would leak).
// WebRequests::Shutdown (the engine's shut-down) cancels everything in flight and nothing calls back
// or resumes afterwards.
//
// Downloads: with a download path the body goes to a temporary file next to the target, which
// replaces the target (rename) only when the transfer succeeded, so a failed or aborted download never
// leaves a half-written or error-page file where a good one was. A link in the temporary file's place
// is not written through: the download is a FileError.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/Task.h"

namespace engine {

enum class HttpMethod { Get, Post, Put, Delete, Head };

enum class WebResult {
  Success,          // a whole answer with a status below 400 (and, for a download, the file is in place)
  ConnectionError,  // no answer: refused, unreachable, reset mid-way, malformed or unsupported address
  Timeout,          // the request's time-out passed first
  ProtocolError,    // the server answered 400 or above, broke HTTP (garbage, too many redirects) or sent
                    // a body larger than the request allows
  FileError,        // a download's file could not be written or moved into place
  Aborted,          // only awaitable requests see this; aborted callbacks are never called
};

const char* ToString(WebResult result);

using WebHeaders = std::vector<std::pair<std::string, std::string>>;

class WebResponse {
 public:
  WebResult Result() const { return result_; }
  void SetResult(WebResult result) { result_ = result; }
  bool IsSuccess() const { return result_ == WebResult::Success; }

  // 0 when no answer arrived.
  long StatusCode() const { return statusCode_; }
  void SetStatusCode(long code) { statusCode_ = code; }

  // Headers of the last answer (after followed redirects), in the order received, as sent (a
  // Location stays relative when the server sent it so).
  const WebHeaders& Headers() const { return headers_; }
  void SetHeaders(WebHeaders headers) { headers_ = std::move(headers); }
  // First header with this name, ignoring case.
  std::optional<std::string> Header(std::string_view name) const;

  // The body bytes; empty for downloads to a file and for HEAD.
  const std::string& Body() const { return body_; }
  void SetBody(std::string body) { body_ = std::move(body); }

  // The address that answered last, after any redirects followed.
  const std::string& Url() const { return url_; }
  void SetUrl(std::string url) { url_ = std::move(url); }
  void AssignUrl(std::string_view url) { url_.assign(url); }  // keeps the text's room

  // Empty on success.
  const std::string& Error() const { return error_; }
  void SetError(std::string error) { error_ = std::move(error); }

 private:
  WebResult result_ = WebResult::ConnectionError;
  long statusCode_ = 0;
  WebHeaders headers_;
  std::string body_;
  std::string url_;
  std::string error_;
};

// A request in flight; lets its sender abort it. Copyable; main thread only.
class WebRequestHandle {
 public:
  WebRequestHandle() = default;
  explicit WebRequestHandle(std::uint64_t id) : id_(id) {}

  // Cancels the transfer. Nothing when it already answered or was never sent.
  void Abort();
  // True once the answer was delivered, or after Abort or shut-down.
  bool IsDone() const;

 private:
  std::uint64_t id_ = 0;
};

class WebRequest {
 public:
  using Callback = std::function<void(const WebResponse&)>;

  static constexpr int kDefaultMaxRedirects = 32;

  WebRequest() = default;
  WebRequest(HttpMethod method, std::string url) : method_(method), url_(std::move(url)) {}

  static WebRequest Get(std::string url) { return {HttpMethod::Get, std::move(url)}; }
  static WebRequest Head(std::string url) { return {HttpMethod::Head, std::move(url)}; }
  static WebRequest Delete(std::string url) { return {HttpMethod::Delete, std::move(url)}; }
  static WebRequest Post(std::string url, std::string body, std::string_view contentType);
  static WebRequest Put(std::string url, std::string body, std::string_view contentType);

  HttpMethod Method() const { return method_; }
  WebRequest& SetMethod(HttpMethod method) {
    method_ = method;
    return *this;
  }
  const std::string& Url() const { return url_; }
  WebRequest& SetUrl(std::string url) {
    url_ = std::move(url);
    return *this;
  }
  WebRequest& AssignUrl(std::string_view url) {  // keeps the text's room
    url_.assign(url);
    return *this;
  }

  // Request headers; setting one again replaces it (names compare ignoring case).
  const WebHeaders& Headers() const { return headers_; }
  WebRequest& SetHeader(std::string name, std::string value);
  // Becomes a copy of `other` with the header `name` set to `value` (as SetHeader would), reusing
  // this request's storage: a request kept for copies costs no allocation once warm.
  void AssignWithHeader(const WebRequest& other, std::string_view name, std::string_view value);

  const std::string& Body() const { return body_; }
  WebRequest& SetBody(std::string body) {
    body_ = std::move(body);
    return *this;
  }
  WebRequest& AssignBody(std::string_view body) {  // keeps the text's room
    body_.assign(body);
    return *this;
  }

  // Whole-request limit in seconds, connecting included; 0 waits forever.
  double TimeoutSeconds() const { return timeoutSeconds_; }
  WebRequest& SetTimeoutSeconds(double seconds) {
    timeoutSeconds_ = seconds;
    return *this;
  }

  // When off, a 3xx answer is the response (its Location header as the server sent it).
  bool FollowRedirects() const { return followRedirects_; }
  WebRequest& SetFollowRedirects(bool follow) {
    followRedirects_ = follow;
    return *this;
  }
  // More redirects than this end the request with ProtocolError.
  int MaxRedirects() const { return maxRedirects_; }
  WebRequest& SetMaxRedirects(int limit) {
    maxRedirects_ = limit;
    return *this;
  }

  // Empty: the body is kept in memory. Otherwise it is written to this file (folders are created).
  const std::filesystem::path& DownloadPath() const { return downloadPath_; }
  WebRequest& SetDownloadPath(std::filesystem::path path) {
    downloadPath_ = std::move(path);
    return *this;
  }

  // The most body bytes an answer may bring. A bigger one (declared or as it streams in) ends the
  // request with ProtocolError, "The answer is larger than N bytes", and keeps none of it (a
  // download's temporary file goes too): a server that sends for ever costs a bounded amount. Unless
  // set, kDefaultMaxBodyBytes for bodies kept in memory and kDefaultMaxDownloadBytes for downloads.
  static constexpr std::uint64_t kDefaultMaxBodyBytes = 8u << 20;
  static constexpr std::uint64_t kDefaultMaxDownloadBytes = 64u << 20;
  std::uint64_t MaxBodyBytes() const {
    if (maxBodyBytes_) return *maxBodyBytes_;
    return downloadPath_.empty() ? kDefaultMaxBodyBytes : kDefaultMaxDownloadBytes;
  }
  WebRequest& SetMaxBodyBytes(std::uint64_t bytes) {
    maxBodyBytes_ = bytes;
    return *this;
  }

  // Callback form: the callback runs on the main thread in a later frame, unless aborted first. An
  // empty callback sends and forgets.
  WebRequestHandle Send(Callback callback) const;
  // Awaitable form: the awaiter resumes on the main thread.
  Task<WebResponse> Send() const;
  // Awaitable form that can be aborted through `handle` (the awaiter then sees Aborted).
  Task<WebResponse> Send(WebRequestHandle& handle) const;

 private:
  HttpMethod method_ = HttpMethod::Get;
  std::string url_;
  WebHeaders headers_;
  std::string body_;
  double timeoutSeconds_ = 0;
  bool followRedirects_ = true;
  int maxRedirects_ = kDefaultMaxRedirects;
  std::filesystem::path downloadPath_;
  std::optional<std::uint64_t> maxBodyBytes_;
};

// A server this program embeds, answering on the main thread without a socket: what a client would
// send (Host first, Content-Length with a body) in, what it would read off the wire out. The engine
// keeps the client's side (redirects, body caps, downloads, simulated latency), so an answer that
// comes this way is delivered exactly as the same answer over a socket.
class InProcessServer {
 public:
  struct Answer {
    long statusCode = 0;              // 0: the server closed without answering
    WebHeaders headers;               // in the order sent
    std::string body;                 // what came of the body: part of it when it broke off
    std::uint64_t declaredBytes = 0;  // the Content-Length the headers promised
    bool brokenOff = false;           // the answer stopped before its whole declared body
  };
  virtual ~InProcessServer() = default;
  virtual Answer Serve(std::string_view method, std::string_view target, const WebHeaders& headers,
                       const std::string& body) = 0;
};

class WebRequests {
 public:
  // Cancels every request in flight, drops their callbacks and stops the worker (the engine calls it
  // at shut-down). A later Send starts a fresh worker.
  static void Shutdown();
  // Requests sent and not yet answered or aborted. Shut-down drops their awaiters, so a test that
  // ends with work in flight lets it land first. Main thread only.
  static std::size_t InFlight();

  // Simulated network time, for runs that must replay exactly (headless): an answer is delivered in
  // the first frame whose unscaled time reaches the request's send time plus the answer's latency,
  // whenever it really arrived. The latency is the answer's "X-Simulated-Latency" header (seconds;
  // the local services set it), else kDefaultSimulatedLatency; a latency beyond the request's
  // time-out becomes a Timeout at the time-out. The frame that may be due waits for the real answer,
  // but no longer than kSimulatedAnswerGrace real seconds after the send: a request with no answer by
  // then is silent and fails as a Timeout at its simulated time-out (one without a time-out never
  // answers), as it would on a device, whatever comes later. So a server that accepts and never
  // answers costs a run its graces, not its time-outs in real seconds, and a loopback answer that is
  // merely slow still lands on the frame its latency says. Requests carry "X-Simulated-Time" (their
  // send time) so a server can log on the same clock. Set before the first request; main thread only.
  static constexpr double kDefaultSimulatedLatency = 0.05;
  static constexpr double kSimulatedAnswerGrace = 2.0;
  static void SetSimulatedTime(bool on);
  static bool SimulatedTime();
  // The frame loop calls this at the start of its input phase.
  static void DeliverDue();

  // In simulated time, requests to addresses under `baseUrl` ("http://127.0.0.1:40123") are
  // answered by `server` inside Send, on the main thread, instead of over a socket: a loopback
  // round trip adds nothing when the answer's frame comes from its simulated latency anyway, and
  // the frame that is due need not wait for it. A download's file is still written (and synced) on
  // the worker. Other addresses, and a redirect that leaves `baseUrl`, go over the network. nullptr
  // ends it; the server must outlive its use or the engine's shut-down. Main thread only.
  static void ServeInProcess(std::string baseUrl, InProcessServer* server);

  // Whether `fileName` is a download's temporary file ("<target>.part-<pid>-<n>") written by another
  // process: one killed mid-download leaves it behind, and a start-up clean may remove it. This
  // process's own (possibly in flight) are not.
  static bool IsLeftoverDownload(std::string_view fileName);
};

}  // namespace engine
