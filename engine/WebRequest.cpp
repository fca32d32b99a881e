#include "engine/WebRequest.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "engine/Debug.h"
#include "engine/MainThread.h"
#include "engine/Time.h"

namespace engine {
namespace {

// Each backend is one host. A server that parks a thread on every kept-alive socket (the local
// stand-in server does) stalls when a burst of requests opens a connection each; a few per host,
// reused, serve the same burst without waiting.
constexpr long kMaxConnectionsPerHost = 4;

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

void ReplaceHeader(WebHeaders& headers, std::string name, std::string value) {
  for (auto& [n, v] : headers)
    if (EqualsIgnoringCase(n, name)) {
      v = std::move(value);
      return;
    }
  headers.emplace_back(std::move(name), std::move(value));
}

// A download is written to "<target>.part-<pid>-<request id>" until it is complete.
constexpr std::string_view kPartInfix = ".part-";

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// [SECTION] Worker: owns the multi handle and every transfer

// One transfer as the worker sees it. Only the worker thread touches it.
struct Transfer {
  std::uint64_t id = 0;
  WebRequest request;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string body;
  std::FILE* file = nullptr;
  std::filesystem::path tempPath;
  std::string fileError;  // set when writing the download failed
  std::uint64_t received = 0;
  bool tooLarge = false;  // the body passed the request's cap
  char errorBuffer[CURL_ERROR_SIZE] = {};

  // The easy handle must already be out of the multi handle.
  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
    DiscardFile();
  }

  void DiscardFile() {
    if (!file) return;
    std::fclose(file);
    file = nullptr;
    std::error_code ec;
    std::filesystem::remove(tempPath, ec);
  }

  // Makes the written body durable, then puts it in place in one step.
  bool CommitFile() {
    const bool flushed = std::fflush(file) == 0 && ::fsync(fileno(file)) == 0;
    const int flushErrno = errno;
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    std::error_code ec;
    if (!flushed || !closed) {
      fileError = "Could not write " + request.DownloadPath().string() + ": " + std::strerror(flushErrno);
    } else {
      std::filesystem::rename(tempPath, request.DownloadPath(), ec);
      if (!ec) return true;
      fileError = "Could not move the download to " + request.DownloadPath().string() + ": " + ec.message();
    }
    std::filesystem::remove(tempPath, ec);
    return false;
  }
};

// Opens a download's temporary file next to its target (folders are created); nullptr, with the
// reason in `error`, when it cannot be made.
std::FILE* OpenPart(const std::filesystem::path& target, std::uint64_t id, std::filesystem::path& tempPath,
                    std::string& error) {
  std::error_code ec;
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
  tempPath = target;
  tempPath += std::string(kPartInfix) + std::to_string(::getpid()) + "-" + std::to_string(id);
  // O_NOFOLLOW: the name is predictable, and a link put there must not be written through.
  const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  std::FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "wb");
  if (fd >= 0 && !file) ::close(fd);
  if (!file) error = "Could not create " + tempPath.string() + ": " + std::strerror(errno);
  return file;
}

// A request for the worker: one to send, or (`written`) an answer made in this process whose body
// the worker writes to its download file before the answer is posted.
struct Job {
  std::uint64_t id;
  WebRequest request;
  std::unique_ptr<Transfer> written;
  WebResponse answer;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  t->received += bytes;
  if (t->received > t->request.MaxBodyBytes()) {
    t->tooLarge = true;
    return 0;  // ends the transfer with a write error
  }
  if (!t->file) {
    t->body.append(data, bytes);
    return bytes;
  }
  if (std::fwrite(data, 1, bytes, t->file) == bytes) return bytes;
  t->fileError = "Could not write " + t->request.DownloadPath().string() + ": " + std::strerror(errno);
  return 0;  // ends the transfer with a write error
}

void Deliver(std::uint64_t id, WebResponse& response, bool abortNotice);

void Post(std::uint64_t id, WebResponse response);

WebResponse Failure(WebResult result, std::string error) {
  WebResponse r;
  r.SetResult(result);
  r.SetError(std::move(error));
  return r;
}

WebResult Classify(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return WebResult::Timeout;
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_RANGE_ERROR:
      return WebResult::ProtocolError;
    default:
      return WebResult::ConnectionError;
  }
}

class Worker {
 public:
  Worker() {
    static std::once_flag curlInit;
    std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi_ = curl_multi_init();
    curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, kMaxConnectionsPerHost);
    thread_ = std::thread([this] { Run(); });
  }

  ~Worker() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    thread_.join();
    curl_multi_cleanup(multi_);
  }

  void Queue(Job job) {
    {
      std::lock_guard lock(mutex_);
      incoming_.push_back(std::move(job));
    }
    curl_multi_wakeup(multi_);
  }

  void Cancel(std::uint64_t id) {
    {
      std::lock_guard lock(mutex_);
      cancels_.push_back(id);
    }
    curl_multi_wakeup(multi_);
  }

 private:
  void Run() {
    std::vector<Job> jobs;
    std::vector<std::uint64_t> cancels;
    while (true) {
      {
        std::lock_guard lock(mutex_);
        if (stopping_) break;
        jobs.swap(incoming_);
        cancels.swap(cancels_);
      }
      // Starts first: a request aborted right after it was sent comes in the same batch.
      for (auto& job : jobs)
        Start(std::move(job));
      jobs.clear();
      for (std::uint64_t id : cancels)
        Drop(id);
      cancels.clear();

      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Transfer* t = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
        const CURLcode code = msg->data.result;
        Post(t->id, Finish(*t, code));
        Drop(t->id);
      }
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
    for (auto& [id, t] : active_)
      curl_multi_remove_handle(multi_, t->easy);
    active_.clear();
  }

  void Start(Job job) {
    if (job.written) return Write(*job.written, std::move(job.answer));
    auto t = std::make_unique<Transfer>();
    t->id = job.id;
    t->request = std::move(job.request);
    const WebRequest& r = t->request;
    t->easy = curl_easy_init();
    if (!t->easy) return Post(t->id, Failure(WebResult::ConnectionError, "Could not create a transfer"));
    CURL* e = t->easy;

    curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_URL, r.Url().c_str());
    // Every address here is a plain HTTP(S) endpoint; a proxy from the environment would only get in
    // the way (and would swallow loopback traffic in tests).
    curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
    // Addresses come from servers (click and tracking links); never let one read local files.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, r.FollowRedirects() ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(std::max(0, r.MaxRedirects())));
    if (r.TimeoutSeconds() > 0) {
      const long ms = std::max(1L, std::lround(r.TimeoutSeconds() * 1000.0));
      curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, ms);
    }
    // A declared length past the cap fails before any of the body comes; one that is not declared is
    // counted as it streams in (OnBody).
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(
                         std::min<std::uint64_t>(r.MaxBodyBytes(), std::numeric_limits<curl_off_t>::max())));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());

    const bool hasBody = !r.Body().empty();
    // POST and PUT always carry a body, even an empty one, so the server is told its length.
    if (hasBody || r.Method() == HttpMethod::Post || r.Method() == HttpMethod::Put) {
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.Body().size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.Body().data());
    }
    switch (r.Method()) {
      case HttpMethod::Get:
        if (hasBody) curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "GET");
        break;
      case HttpMethod::Post:
        break;
      case HttpMethod::Put:
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "PUT");
        break;
      case HttpMethod::Delete:
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "DELETE");
        break;
      case HttpMethod::Head:
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        break;
    }

    bool hasExpect = false;
    for (const auto& [name, value] : r.Headers()) {
      hasExpect |= EqualsIgnoringCase(name, "Expect");
      // "Name;" is how curl is told to send a header with an empty value.
      const std::string line = value.empty() ? name + ";" : name + ": " + value;
      t->headers = curl_slist_append(t->headers, line.c_str());
    }
    // curl waits up to a second for "100 Continue" before sending larger bodies; our servers never
    // reject a body up front, so that wait is pure delay.
    if (!hasExpect) t->headers = curl_slist_append(t->headers, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);

    if (!r.DownloadPath().empty()) {
      std::string error;
      t->file = OpenPart(r.DownloadPath(), t->id, t->tempPath, error);
      if (!t->file) return Post(t->id, Failure(WebResult::FileError, error));
    }

    if (curl_multi_add_handle(multi_, e) != CURLM_OK)
      return Post(t->id, Failure(WebResult::ConnectionError, "Could not start the transfer"));
    active_.emplace(t->id, std::move(t));
  }

  // Writes a whole answer's body to its download file and puts the file in place, as a transfer
  // that has just succeeded.
  static void Write(Transfer& t, WebResponse answer) {
    if (std::fwrite(t.body.data(), 1, t.body.size(), t.file) != t.body.size())
      t.fileError = "Could not write " + t.request.DownloadPath().string() + ": " + std::strerror(errno);
    if (!t.fileError.empty() || !t.CommitFile()) {
      t.DiscardFile();
      answer.SetResult(WebResult::FileError);
      answer.SetError(t.fileError);
    }
    Post(t.id, std::move(answer));
  }

  // Forgets a transfer, finished or not; an unfinished download's temporary file goes with it.
  void Drop(std::uint64_t id) {
    auto it = active_.find(id);
    if (it == active_.end()) return;
    curl_multi_remove_handle(multi_, it->second->easy);
    active_.erase(it);
  }

  static WebResponse Finish(Transfer& t, CURLcode code) {
    WebResponse r;
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    r.SetStatusCode(status);
    char* url = nullptr;
    curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &url);
    r.SetUrl(url ? url : t.request.Url());

    // Request -1 is the last answer, so headers of redirects that were followed stay out.
    WebHeaders headers;
    curl_header* previous = nullptr;
    while (curl_header* h = curl_easy_nextheader(t.easy, CURLH_HEADER, -1, previous)) {
      headers.emplace_back(h->name, h->value);
      previous = h;
    }
    r.SetHeaders(std::move(headers));

    if (code == CURLE_OK) {
      r.SetResult(status >= 400 ? WebResult::ProtocolError : WebResult::Success);
      if (status >= 400) r.SetError("HTTP status " + std::to_string(status));
    } else if (code == CURLE_FILESIZE_EXCEEDED || (code == CURLE_WRITE_ERROR && t.tooLarge)) {
      r.SetResult(WebResult::ProtocolError);
      r.SetError("The answer is larger than " + std::to_string(t.request.MaxBodyBytes()) + " bytes");
      t.body.clear();
      t.body.shrink_to_fit();
    } else if (code == CURLE_WRITE_ERROR && !t.fileError.empty()) {
      r.SetResult(WebResult::FileError);
      r.SetError(t.fileError);
    } else {
      r.SetResult(Classify(code));
      r.SetError(t.errorBuffer[0] ? t.errorBuffer : curl_easy_strerror(code));
    }

    if (t.file) {
      if (r.Result() == WebResult::Success) {
        if (!t.CommitFile()) {
          r.SetResult(WebResult::FileError);
          r.SetError(t.fileError);
        }
      } else {
        t.DiscardFile();
      }
    }
    r.SetBody(std::move(t.body));
    return r;
  }

  CURLM* multi_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Job> incoming_;
  std::vector<std::uint64_t> cancels_;
  bool stopping_ = false;
  std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> active_;  // worker thread only
};

// [SECTION] Main-thread side: who waits for which answer

struct Pending {
  WebRequest::Callback callback;
  std::optional<Promise<WebResponse>> awaiter;  // awaitable requests: the answer is moved to it
  bool reportsAbort = false;  // awaitable requests resume with Aborted
  bool aborted = false;
  // Simulated time only: when it was sent (simulated and real), its time-out, and the answer held
  // until it is due. A silent request had no answer within the grace: its outcome is decided (a
  // Timeout at its time-out, or nothing without one) and a late real answer is ignored.
  double sentAt = 0;
  std::chrono::steady_clock::time_point realSentAt;
  double timeout = 0;
  std::optional<WebResponse> answer;
  double due = 0;
  bool silent = false;
};

// Answers the worker hands over in simulated time, which the main thread may wait for.
struct Arrivals {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::uint64_t, WebResponse>> answers;
};

struct Service {
  // The worker posts to the main-thread queue until it is joined in our destructor, so that queue
  // must be built first (and so outlive us).
  Service() { MainThread::IsMainThread(); }

  std::unordered_map<std::uint64_t, Pending> pending;
  std::uint64_t nextId = 0;  // never reused, so a stale answer can never meet a newer request
  std::atomic<bool> simulated{false};
  Arrivals arrivals;
  std::vector<std::pair<std::uint64_t, WebResponse>> arrived;  // main thread: reused every frame
  std::vector<std::pair<double, std::uint64_t>> dueList;       // main thread: reused every frame
  std::unique_ptr<Worker> worker;
  std::string inProcessBase;
  InProcessServer* inProcess = nullptr;
  // Main thread: what settled requests leave behind for the next, so a steady stream of them asks
  // nothing of the heap: their places in `pending`, and the stamped copy an in-process request is
  // answered from.
  std::vector<decltype(pending)::node_type> spareNodes;
  WebRequest stamped;
  WebResponse spareResponse;  // a delivered answer, for the texts of an in-process one
  std::string target;        // main thread: reused by every in-process request
  WebHeaders clientHeaders;  // main thread: reused by every in-process request
};

Service& TheService() {
  static Service service;
  return service;
}

// Removes a request from `pending`, keeping its place for a later one.
void Settle(Service& s, decltype(Service::pending)::iterator it) {
  constexpr std::size_t kSpareNodes = 8;
  auto node = s.pending.extract(it);
  if (s.spareNodes.size() < kSpareNodes) {
    node.mapped() = {};
    s.spareNodes.push_back(std::move(node));
  }
}

Pending& Place(Service& s, std::uint64_t id, Pending pending) {
  if (s.spareNodes.empty()) return s.pending.emplace(id, std::move(pending)).first->second;
  auto node = std::move(s.spareNodes.back());
  s.spareNodes.pop_back();
  node.key() = id;
  node.mapped() = std::move(pending);
  return s.pending.insert(std::move(node)).position->second;
}

void Deliver(std::uint64_t id, WebResponse& response, bool abortNotice) {
  auto& s = TheService();
  auto it = s.pending.find(id);
  if (it == s.pending.end()) return;  // aborted or shut down
  // An answer the worker posted just before the abort reached it loses to the abort.
  if (it->second.aborted != abortNotice) return;
  WebRequest::Callback callback = std::move(it->second.callback);
  std::optional<Promise<WebResponse>> awaiter = std::move(it->second.awaiter);
  Settle(s, it);
  if (!callback && !awaiter) return;
  // The handler reads what a server sent; whatever it makes of that, a throw ends the handler and
  // not the frame loop. The awaiter takes the answer itself rather than a copy of its texts.
  try {
    if (awaiter)
      awaiter->SetValue(std::move(response));
    else
      callback(response);
  } catch (...) {
    Debug::LogCurrentException("WebRequest: the handler of the answer from " + response.Url() +
                               " ended by an exception: ");
  }
}

void Post(std::uint64_t id, WebResponse response) {
  auto& s = TheService();
  if (s.simulated.load()) {
    {
      std::lock_guard lock(s.arrivals.mutex);
      s.arrivals.answers.emplace_back(id, std::move(response));
    }
    s.arrivals.changed.notify_one();
    return;
  }
  MainThread::Post([id, response = std::move(response)]() mutable { Deliver(id, response, false); });
}

double SimulatedLatency(const WebResponse& response) {
  if (const auto header = response.Header("X-Simulated-Latency")) {
    char* end = nullptr;
    const double value = std::strtod(header->c_str(), &end);
    if (end != header->c_str() && std::isfinite(value) && value >= 0) return value;
  }
  return WebRequests::kDefaultSimulatedLatency;
}

// Holds an answer of a request in simulated time until the frame its latency says.
void Land(Pending& p, WebResponse response) {
  // The real transfer ran out of time: that is the request's time-out in simulated time too.
  double latency =
      response.Result() == WebResult::Timeout && p.timeout > 0 ? p.timeout : SimulatedLatency(response);
  if (p.timeout > 0 && latency > p.timeout) {
    latency = p.timeout;
    response = Failure(WebResult::Timeout, "Simulated latency beyond the request's time-out");
  }
  p.due = p.sentAt + latency;
  p.answer = std::move(response);
}

// [SECTION] Answers of the server in this process, as curl would make them of the same bytes

const char* MethodName(HttpMethod method) {
  switch (method) {
    case HttpMethod::Get:
      return "GET";
    case HttpMethod::Post:
      return "POST";
    case HttpMethod::Put:
      return "PUT";
    case HttpMethod::Delete:
      return "DELETE";
    case HttpMethod::Head:
      return "HEAD";
  }
  return "GET";
}

// The path of `target` without its "." and ".." steps, as curl sends it; the query stays as it is.
void RemoveDotSteps(std::string& target) {
  const std::size_t queryAt = std::min(target.find('?'), target.size());
  std::string path;
  for (std::size_t at = 1; at <= queryAt;) {
    const std::size_t end = std::min(target.find('/', at), queryAt);
    const std::string_view step(target.data() + at, end - at);
    const bool last = end == queryAt;
    if (step == "..") {
      path.resize(path.empty() ? 0 : path.rfind('/'));
      if (last) path += '/';
    } else if (step == ".") {
      if (last) path += '/';
    } else {
      path += '/';
      path += step;
    }
    at = end + 1;
  }
  if (path.empty()) path = "/";
  target.replace(0, queryAt, path);
}

// Whether `url` is an address of the server at `base`; its path and query then go to `target`.
bool TargetUnder(const std::string& base, std::string_view url, std::string* target = nullptr) {
  if (base.empty() || !url.starts_with(base)) return false;
  std::string_view rest = url.substr(base.size());
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return false;
  if (!target) return true;
  rest = rest.substr(0, rest.find('#'));  // a fragment is never sent
  target->assign(rest.starts_with('/') ? "" : "/");
  target->append(rest);
  if (target->find("/.") != std::string::npos) RemoveDotSteps(*target);
  return true;
}

// Where a Location leads from `url`.
std::string Resolve(const std::string& url, const std::string& location) {
  if (location.find("://") != std::string::npos) return location;
  const std::size_t scheme = url.find("://");
  const std::size_t pathStart = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  const std::string origin = url.substr(0, pathStart);
  if (location.starts_with("//")) return url.substr(0, scheme + 1) + location;
  if (location.starts_with('/')) return origin + location;
  const std::string path =
      pathStart == std::string::npos ? "/" : url.substr(pathStart, url.find('?', pathStart) - pathStart);
  return origin + path.substr(0, path.rfind('/') + 1) + location;
}

// The headers curl sends for `request` to `host`, into `out` (whose strings are reused): Host and
// Accept, the request's own (which win), and for a body its length and, unless the request names
// one, the form type curl assumes.
void ClientHeaders(const WebRequest& request, std::string_view host, WebHeaders& out) {
  std::size_t n = 0;
  const auto put = [&](std::string_view name, std::string_view value) {
    for (std::size_t i = 0; i < n; ++i)
      if (EqualsIgnoringCase(out[i].first, name)) {
        out[i].second.assign(value);
        return;
      }
    if (n == out.size()) out.emplace_back();
    out[n].first.assign(name);
    out[n].second.assign(value);
    ++n;
  };
  put("Host", host);
  put("Accept", "*/*");
  const HttpMethod m = request.Method();
  if (!request.Body().empty() || m == HttpMethod::Post || m == HttpMethod::Put) {
    char length[24];
    std::snprintf(length, sizeof length, "%zu", request.Body().size());
    put("Content-Length", length);
    const bool typed = std::any_of(request.Headers().begin(), request.Headers().end(),
                                   [](const auto& h) { return EqualsIgnoringCase(h.first, "Content-Type"); });
    if (!typed) put("Content-Type", "application/x-www-form-urlencoded");
  }
  for (const auto& [name, value] : request.Headers())
    if (!EqualsIgnoringCase(name, "Expect")) put(name, value);
  out.resize(n);
}

bool IsFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The answer to `request` from the server in this process, its body in `body`; nullopt when a
// redirect left the server: `request` is then where it leads, with the redirects it has left, for
// the network.
std::optional<WebResponse> AskInProcess(Service& s, WebRequest& request, std::string& body) {
  const std::string_view host = std::string_view(s.inProcessBase).substr(s.inProcessBase.find("://") + 3);
  for (int followed = 0;; ++followed) {
    TargetUnder(s.inProcessBase, request.Url(), &s.target);
    ClientHeaders(request, host, s.clientHeaders);
    InProcessServer::Answer a =
        s.inProcess->Serve(MethodName(request.Method()), s.target, s.clientHeaders, request.Body());
    if (a.statusCode == 0) return Failure(WebResult::ConnectionError, "Empty reply from server");
    // Made of the last answer delivered, emptied: its texts keep their room.
    WebResponse r = std::move(s.spareResponse);
    r.SetBody({});
    r.SetError({});
    // The address as sent, as curl reports it: "." and ".." steps gone, "/" for no path.
    if (request.Url().size() == s.inProcessBase.size() + s.target.size())
      r.AssignUrl(request.Url());
    else
      r.SetUrl(s.inProcessBase + s.target);
    r.SetStatusCode(a.statusCode);
    r.SetHeaders(std::move(a.headers));
    const bool head = request.Method() == HttpMethod::Head;
    if (!head && a.declaredBytes > request.MaxBodyBytes()) {
      r.SetResult(WebResult::ProtocolError);
      r.SetError("The answer is larger than " + std::to_string(request.MaxBodyBytes()) + " bytes");
      return r;
    }
    body = std::move(a.body);
    if (a.brokenOff) {
      r.SetResult(WebResult::ConnectionError);
      r.SetError("transfer closed with " + std::to_string(a.declaredBytes - body.size()) +
                 " bytes remaining to read");
      return r;
    }
    const auto location = r.Header("Location");
    if (request.FollowRedirects() && IsFollowedRedirect(a.statusCode) && location) {
      const int limit = std::max(0, request.MaxRedirects());
      if (followed >= limit) {
        // curl keeps the status of the redirect it refused to follow, and none of its headers.
        r.SetResult(WebResult::ProtocolError);
        r.SetError("Maximum (" + std::to_string(limit) + ") redirects followed");
        r.SetHeaders({});
        body.clear();
        return r;
      }
      // As curl does: 301 and 302 turn a POST into a GET, 303 turns anything but HEAD into one.
      if ((a.statusCode <= 302 && request.Method() == HttpMethod::Post) || (a.statusCode == 303 && !head)) {
        request.SetMethod(HttpMethod::Get);
        request.SetBody({});
      }
      request.SetUrl(Resolve(request.Url(), *location));
      if (!TargetUnder(s.inProcessBase, request.Url())) {
        request.SetMaxRedirects(limit - followed - 1);
        return std::nullopt;
      }
      continue;
    }
    r.SetResult(a.statusCode >= 400 ? WebResult::ProtocolError : WebResult::Success);
    if (a.statusCode >= 400) r.SetError("HTTP status " + std::to_string(a.statusCode));
    return r;
  }
}

// Answers a request in simulated time from the server in this process: at once, or, for a download
// that succeeded, once the worker has written its file.
void AnswerInProcess(Service& s, std::uint64_t id, Pending& pending, WebRequest& request) {
  std::unique_ptr<Transfer> download;
  if (!request.DownloadPath().empty()) {
    download = std::make_unique<Transfer>();
    std::string error;
    download->file = OpenPart(request.DownloadPath(), id, download->tempPath, error);
    if (!download->file) return Land(pending, Failure(WebResult::FileError, error));
  }
  std::string body;
  std::optional<WebResponse> answer = AskInProcess(s, request, body);
  if (!answer) {
    download.reset();  // the network transfer makes its own file
    return s.worker->Queue({id, std::move(request), nullptr, {}});
  }
  // A download's body only goes to its file, and only when the answer is whole and good.
  if (!download) answer->SetBody(std::move(body));
  if (!download || !answer->IsSuccess()) return Land(pending, std::move(*answer));
  download->id = id;
  download->body = std::move(body);
  download->request = std::move(request);
  s.worker->Queue({id, {}, std::move(download), std::move(*answer)});
}

WebRequestHandle Enqueue(const WebRequest& request, WebRequest::Callback callback,
                         std::optional<Promise<WebResponse>> awaiter = std::nullopt) {
  ENGINE_ASSERT_MAIN_THREAD();
  auto& s = TheService();
  const std::uint64_t id = ++s.nextId;
  Pending pending;
  pending.callback = std::move(callback);
  pending.reportsAbort = awaiter.has_value();
  pending.awaiter = std::move(awaiter);
  if (!s.worker) s.worker = std::make_unique<Worker>();
  if (s.simulated.load()) {
    pending.sentAt = Time::UnscaledTimeAsDouble();
    pending.realSentAt = std::chrono::steady_clock::now();
    pending.timeout = request.TimeoutSeconds();
    char sentAt[32];
    std::snprintf(sentAt, sizeof sentAt, "%.6f", pending.sentAt);
    s.stamped.AssignWithHeader(request, "X-Simulated-Time", sentAt);
    Pending& placed = Place(s, id, std::move(pending));
    if (s.inProcess && TargetUnder(s.inProcessBase, s.stamped.Url()))
      AnswerInProcess(s, id, placed, s.stamped);
    else
      s.worker->Queue({id, std::move(s.stamped), nullptr, {}});
  } else {
    Place(s, id, std::move(pending));
    s.worker->Queue({id, request, nullptr, {}});
  }
  return WebRequestHandle(id);
}

// Takes over the answers that arrived. A request sent before `now` that still has none may be due
// already, so the frame waits for it, but only until its grace has passed: the real time by which
// the latest of them must answer, or nothing when none is waited for. Past its grace a request is
// silent, which on a device is a request that times out: it fails at its simulated time-out, and
// nothing (not even its real answer arriving later) changes that.
std::optional<std::chrono::steady_clock::time_point> CollectArrivals(Service& s, double now) {
  {
    std::lock_guard lock(s.arrivals.mutex);
    s.arrived.swap(s.arrivals.answers);
  }
  for (auto& [id, response] : s.arrived) {
    auto it = s.pending.find(id);
    if (it == s.pending.end() || it->second.silent) continue;
    Land(it->second, std::move(response));
  }
  s.arrived.clear();
  const auto realNow = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> waitUntil;
  for (auto& [id, p] : s.pending) {
    if (p.aborted || p.answer || p.silent || p.sentAt >= now) continue;
    const auto graceEnds =
        p.realSentAt + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(WebRequests::kSimulatedAnswerGrace));
    if (realNow < graceEnds) {
      if (!waitUntil || graceEnds > *waitUntil) waitUntil = graceEnds;
      continue;
    }
    p.silent = true;
    if (s.worker) s.worker->Cancel(id);  // frees its connection; the worker posts nothing for it
    if (p.timeout > 0) {
      p.due = p.sentAt + p.timeout;
      p.answer = Failure(WebResult::Timeout, "No answer within the request's time-out");
    }
  }
  return waitUntil;
}

}  // namespace

// [SECTION] Public API

const char* ToString(WebResult result) {
  switch (result) {
    case WebResult::Success:
      return "Success";
    case WebResult::ConnectionError:
      return "ConnectionError";
    case WebResult::Timeout:
      return "Timeout";
    case WebResult::ProtocolError:
      return "ProtocolError";
    case WebResult::FileError:
      return "FileError";
    case WebResult::Aborted:
      return "Aborted";
  }
  return "Unknown";
}

std::optional<std::string> WebResponse::Header(std::string_view name) const {
  for (const auto& [n, v] : headers_)
    if (EqualsIgnoringCase(n, name)) return v;
  return std::nullopt;
}

WebRequest WebRequest::Post(std::string url, std::string body, std::string_view contentType) {
  WebRequest r(HttpMethod::Post, std::move(url));
  r.SetBody(std::move(body));
  r.SetHeader("Content-Type", std::string(contentType));
  return r;
}

WebRequest WebRequest::Put(std::string url, std::string body, std::string_view contentType) {
  WebRequest r(HttpMethod::Put, std::move(url));
  r.SetBody(std::move(body));
  r.SetHeader("Content-Type", std::string(contentType));
  return r;
}

void WebRequest::AssignWithHeader(const WebRequest& other, std::string_view name, std::string_view value) {
  // The header as this request had it is set aside and filled again, so its text keeps its room.
  std::pair<std::string, std::string> header;
  if (const auto mine = std::find_if(headers_.begin(), headers_.end(),
                                     [name](const auto& h) { return EqualsIgnoringCase(h.first, name); });
      mine != headers_.end()) {
    header = std::move(*mine);
    headers_.erase(mine);
  }
  method_ = other.method_;
  url_ = other.url_;
  headers_ = other.headers_;
  body_ = other.body_;
  timeoutSeconds_ = other.timeoutSeconds_;
  followRedirects_ = other.followRedirects_;
  maxRedirects_ = other.maxRedirects_;
  downloadPath_ = other.downloadPath_;
  maxBodyBytes_ = other.maxBodyBytes_;
  for (auto& [n, v] : headers_)
    if (EqualsIgnoringCase(n, name)) {
      v.assign(value);
      return;
    }
  header.first.assign(name);
  header.second.assign(value);
  headers_.push_back(std::move(header));
}

WebRequest& WebRequest::SetHeader(std::string name, std::string value) {
  ReplaceHeader(headers_, std::move(name), std::move(value));
  return *this;
}

WebRequestHandle WebRequest::Send(Callback callback) const {
  return Enqueue(*this, std::move(callback));
}

Task<WebResponse> WebRequest::Send() const {
  WebRequestHandle unused;
  return Send(unused);
}

Task<WebResponse> WebRequest::Send(WebRequestHandle& handle) const {
  Promise<WebResponse> promise;
  Task<WebResponse> task = promise.GetTask();
  handle = Enqueue(*this, {}, std::move(promise));
  return task;
}

void WebRequestHandle::Abort() {
  ENGINE_ASSERT_MAIN_THREAD();
  auto& s = TheService();
  auto it = s.pending.find(id_);
  if (it == s.pending.end() || it->second.aborted) return;
  if (s.worker) s.worker->Cancel(id_);
  if (!it->second.reportsAbort) {
    Settle(s, it);
    return;
  }
  // Through the queue like any answer: the awaiter resumes in a frame, not inside Abort, and a
  // shut-down before that frame still silences it.
  it->second.aborted = true;
  MainThread::Post([id = id_] {
    WebResponse aborted = Failure(WebResult::Aborted, "Request aborted");
    Deliver(id, aborted, true);
  });
}

bool WebRequestHandle::IsDone() const {
  ENGINE_ASSERT_MAIN_THREAD();
  auto& s = TheService();
  auto it = s.pending.find(id_);
  return it == s.pending.end() || it->second.aborted;
}

std::size_t WebRequests::InFlight() {
  ENGINE_ASSERT_MAIN_THREAD();
  std::size_t count = 0;
  for (const auto& [id, p] : TheService().pending)
    if (!p.aborted) ++count;
  return count;
}

void WebRequests::Shutdown() {
  ENGINE_ASSERT_MAIN_THREAD();
  auto& s = TheService();
  // Callbacks go first, on this thread, so nothing the worker still posts can reach one.
  s.pending.clear();
  s.worker.reset();
  std::lock_guard lock(s.arrivals.mutex);
  s.arrivals.answers.clear();
}

bool WebRequests::IsLeftoverDownload(std::string_view fileName) {
  const auto infix = fileName.rfind(kPartInfix);
  if (infix == std::string_view::npos || infix == 0) return false;
  const std::string_view numbers = fileName.substr(infix + kPartInfix.size());
  const auto dash = numbers.find('-');
  if (dash == std::string_view::npos) return false;
  const std::string_view pid = numbers.substr(0, dash);
  if (!AllDigits(pid) || !AllDigits(numbers.substr(dash + 1))) return false;
  return pid != std::to_string(::getpid());
}

void WebRequests::ServeInProcess(std::string baseUrl, InProcessServer* server) {
  ENGINE_ASSERT_MAIN_THREAD();
  auto& s = TheService();
  while (!baseUrl.empty() && baseUrl.back() == '/')
    baseUrl.pop_back();
  s.inProcessBase = server && baseUrl.find("://") != std::string::npos ? std::move(baseUrl) : std::string();
  s.inProcess = s.inProcessBase.empty() ? nullptr : server;
}

void WebRequests::SetSimulatedTime(bool on) {
  TheService().simulated = on;
}
bool WebRequests::SimulatedTime() {
  return TheService().simulated.load();
}

void WebRequests::DeliverDue() {
  ENGINE_ASSERT_MAIN_THREAD();
  auto& s = TheService();
  if (!s.simulated.load() || s.pending.empty()) return;
  const double now = Time::UnscaledTimeAsDouble();
  // Any answer still on the wire might be due already: wait for it, so the frame an answer lands in
  // depends on simulated time only; a silent server costs each request its grace, no more.
  while (const auto waitUntil = CollectArrivals(s, now)) {
    std::unique_lock lock(s.arrivals.mutex);
    s.arrivals.changed.wait_until(lock, *waitUntil, [&s] { return !s.arrivals.answers.empty(); });
  }
  s.dueList.clear();
  for (const auto& [id, p] : s.pending)
    if (!p.aborted && p.answer && p.due <= now + 1e-9) s.dueList.emplace_back(p.due, id);
  // Earliest first; the request sent first wins a tie.
  std::sort(s.dueList.begin(), s.dueList.end());
  for (const auto& [due, id] : s.dueList) {
    auto it = s.pending.find(id);
    if (it == s.pending.end() || it->second.aborted || !it->second.answer) continue;
    WebResponse answer = std::move(*it->second.answer);
    Deliver(id, answer, false);
    s.spareResponse = std::move(answer);
  }
}

}  // namespace engine
