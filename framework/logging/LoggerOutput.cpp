#include "framework/logging/LoggerOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "engine/Debug.h"

namespace framework::logging {
namespace {

bool IsOneSeverity(Severity severity) {
  return severity == Severity::Info || severity == Severity::Warning || severity == Severity::Error;
}

std::atomic<double> g_simulatedSeconds{0};

// " (×5)" after a line that came five times in a row; nothing after a single one.
void CountSuffix(int count, char (&out)[24]) {
  out[0] = '\0';
  if (count > 1) std::snprintf(out, sizeof out, " (\xC3\x97%d)", count);
}

}  // namespace

void SetSimulatedSeconds(double seconds) {
  g_simulatedSeconds.store(seconds, std::memory_order_relaxed);
}

double SimulatedSeconds() {
  return g_simulatedSeconds.load(std::memory_order_relaxed);
}

// [SECTION] EngineOutput, ConsoleOutput

void EngineOutput::Log(std::string_view message, std::uint32_t, Severity severity, const engine::Object*) {
  if (forwardingEngineLine) return;
  writingEngineLine = true;
  switch (severity) {
    case Severity::Error:
      engine::Debug::LogError(message);
      break;
    case Severity::Warning:
      engine::Debug::LogWarning(message);
      break;
    case Severity::Info:
      engine::Debug::Log(message);
      break;
    default:
      break;
  }
  writingEngineLine = false;
}

void ConsoleOutput::Log(std::string_view message, std::uint32_t, Severity severity, const engine::Object*) {
  if (!IsOneSeverity(severity)) return;
  // One call per line, so lines from several threads do not interleave.
  std::fprintf(stdout, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stdout);
}

// [SECTION] LineOutput: repeated lines counted

void LineOutput::Log(std::string_view message, std::uint32_t, Severity severity, const engine::Object*) {
  if (!IsOneSeverity(severity)) return;
  std::lock_guard lock(mutex_);
  if (held_ && severity == heldSeverity_ && message == heldText_) {
    ++heldCount_;
    return;
  }
  WriteHeld();
  held_ = true;
  heldSeverity_ = severity;
  heldText_.assign(message);  // keeps its capacity: steady frames do not allocate here
  heldCount_ = 1;
  heldSeconds_ = SimulatedSeconds();
  heldWall_ = std::chrono::system_clock::now();
}

void LineOutput::Flush() {
  std::lock_guard lock(mutex_);
  WriteHeld();
  AfterFlush();
}

void LineOutput::WriteHeld() {
  if (!held_) return;
  held_ = false;
  Write({heldSeverity_, heldText_, heldCount_, heldSeconds_, heldWall_});
}

void TerminalOutput::Write(const Line& line) {
  const char* prefix = line.severity == Severity::Error     ? "error: "
                       : line.severity == Severity::Warning ? "warning: "
                                                            : "";
  char suffix[24];
  CountSuffix(line.count, suffix);
  // One call per line, so lines from several threads do not interleave.
  std::fprintf(stderr, "%s%.*s%s\n", prefix, static_cast<int>(line.text.size()), line.text.data(), suffix);
}

void FileOutput::Write(const Line& line) {
  LogFile::Append(line.severity, line.text, line.count, line.simulatedSeconds, line.wall);
  // An error may be the last thing the program says: it goes to the disk at once.
  if (line.severity == Severity::Error) (void)LogFile::Written();
}

void FileOutput::AfterFlush() {
  LogFile::Flush();
}

// [SECTION] LogFile

namespace {

// Gathered text beyond this is handed to the writer at once rather than at the end of the frame.
constexpr std::size_t kGatherBytes = 64 * 1024;

// Lines are gathered by whoever logs and written by a thread of the file's own, so neither a frame
// nor a logging worker waits for the disk. Open, Close, Written and an error line wait for the
// writer; the file's fields (fd, size, path, rotation) change only while it is idle.
struct FileState {
  std::mutex mutex;
  std::condition_variable wake;  // the writer waits on it
  std::condition_variable done;  // those waiting for the writer wait on it
  int fd = -1;                   // the writer's while it writes (moving the file aside replaces it)
  bool open = false;             // what the appenders look at
  std::filesystem::path path;
  std::uintmax_t size = 0;
  std::uintmax_t rotateBytes = LogFile::kRotateBytes;
  int keep = LogFile::kKeep;
  std::string gathered;                   // lines not handed over yet
  std::string writing;                    // the writer's, while it writes
  std::uint64_t handed = 0, written = 0;  // hand-overs asked for and done
  bool waitingForWriter = false;          // handed over, and the writer has not taken it yet
  bool stop = false;
  std::string error;  // the first failed write, empty while all went well
  std::thread writer;

  ~FileState() { StopWriter(); }

  void StopWriter() {
    {
      std::lock_guard lock(mutex);
      stop = true;
      wake.notify_one();
    }
    if (writer.joinable()) writer.join();
    stop = false;
  }
};

FileState& File() {
  static FileState state;
  return state;
}

// Opened without waiting (a FIFO nobody reads is refused rather than waited on), then written with
// ordinary blocking writes.
int OpenForAppend(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd >= 0) ::fcntl(fd, F_SETFL, O_APPEND);
  return fd;
}

std::filesystem::path Numbered(const std::filesystem::path& path, int n) {
  return path.string() + "." + std::to_string(n);
}

// NAME → NAME.1 → … → NAME.keep (dropped beyond), then a fresh NAME. A rename that fails leaves the
// file growing rather than losing lines.
void Rotate(FileState& f) {
  std::error_code ec;
  std::filesystem::remove(Numbered(f.path, f.keep), ec);
  for (int n = f.keep - 1; n >= 1; --n)
    std::filesystem::rename(Numbered(f.path, n), Numbered(f.path, n + 1), ec);
  std::filesystem::rename(f.path, Numbered(f.path, 1), ec);
  if (ec) return;
  const int fresh = OpenForAppend(f.path);
  if (fresh < 0) return;
  ::close(f.fd);
  f.fd = fresh;
  f.size = 0;
}

// Writes whole lines, moving the file aside before the line that would take it past its size (a
// single line longer than that gets a file of its own). The reason of a failed write, or empty.
std::string WriteOut(FileState& f, std::string_view text) {
  while (!text.empty()) {
    std::size_t take = text.size();
    if (f.keep > 0 && f.size + take > f.rotateBytes) {
      const std::size_t room = f.rotateBytes > f.size ? static_cast<std::size_t>(f.rotateBytes - f.size) : 0;
      const std::size_t cut = room == 0 ? std::string_view::npos : text.rfind('\n', room - 1);
      if (cut != std::string_view::npos) {
        take = cut + 1;
      } else if (f.size > 0) {
        Rotate(f);
        if (f.size > 0)
          take = text.size();  // could not move it aside: the file grows
        else
          continue;
      } else {
        const std::size_t end = text.find('\n');
        take = end == std::string_view::npos ? text.size() : end + 1;
      }
    }
    std::string_view chunk = text.substr(0, take);
    while (!chunk.empty()) {
      const ssize_t n = ::write(f.fd, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::strerror(n < 0 ? errno : EIO);
      chunk.remove_prefix(static_cast<std::size_t>(n));
      f.size += static_cast<std::uintmax_t>(n);
    }
    text.remove_prefix(take);
  }
  return {};
}

void WriterLoop(FileState& f) {
  std::unique_lock lock(f.mutex);
  for (;;) {
    if (f.written == f.handed) {
      if (f.stop) return;
      f.wake.wait(lock);
      continue;
    }
    const std::uint64_t upTo = f.handed;
    f.writing.swap(f.gathered);  // the appenders go on in the buffer written last time
    f.waitingForWriter = false;
    const bool write = f.open && f.error.empty();
    lock.unlock();
    std::string failure = write ? WriteOut(f, f.writing) : std::string();
    f.writing.clear();
    lock.lock();
    if (f.error.empty()) f.error = std::move(failure);
    f.written = upTo;
    f.done.notify_all();
  }
}

// Under the lock: hands what is gathered to the writer.
void HandOver(FileState& f) {
  // What is added before the writer takes the buffer goes with it: one wake-up is enough.
  if (f.gathered.empty() || f.waitingForWriter) return;
  f.waitingForWriter = true;
  if (!f.writer.joinable()) f.writer = std::thread([&f] { WriterLoop(f); });
  ++f.handed;
  f.wake.notify_one();
}

// Under the lock: hands over what is gathered and waits until the writer has written it.
void WaitForWriter(FileState& f, std::unique_lock<std::mutex>& lock) {
  HandOver(f);
  f.done.wait(lock, [&f] { return f.written == f.handed; });
}

const char* LevelName(Severity severity) {
  return severity == Severity::Error ? "error" : severity == Severity::Warning ? "warning" : "info";
}

}  // namespace

engine::Result<> LogFile::Open(const std::filesystem::path& path, std::uintmax_t rotateBytes, int keep) {
  auto& f = File();
  std::unique_lock lock(f.mutex);
  const int fd = OpenForAppend(path);
  if (fd < 0) return engine::Fail(std::strerror(errno));
  struct stat info {};
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  WaitForWriter(f, lock);
  if (f.fd >= 0) ::close(f.fd);
  f.fd = fd;
  f.open = true;
  f.path = path;
  f.size = regular ? static_cast<std::uintmax_t>(info.st_size) : 0;
  f.rotateBytes = rotateBytes;
  // Only a file can be moved aside; a device or a pipe (--log /dev/stderr) is written as it is.
  f.keep = regular ? keep : 0;
  f.error.clear();
  f.gathered.reserve(kGatherBytes);
  return {};
}

void LogFile::Close() {
  auto& f = File();
  {
    std::unique_lock lock(f.mutex);
    WaitForWriter(f, lock);
    if (f.fd >= 0) ::close(f.fd);
    f.fd = -1;
    f.open = false;
  }
  f.StopWriter();
}

bool LogFile::IsOpen() {
  auto& f = File();
  std::lock_guard lock(f.mutex);
  return f.open;
}

const std::filesystem::path& LogFile::Path() {
  return File().path;
}

engine::Result<> LogFile::Written() {
  auto& f = File();
  std::unique_lock lock(f.mutex);
  WaitForWriter(f, lock);
  if (!f.error.empty()) return engine::Fail(f.error);
  return {};
}

void LogFile::Append(Severity severity, std::string_view text, int count, double simulatedSeconds,
                     std::chrono::system_clock::time_point wall) {
  auto& f = File();
  std::lock_guard lock(f.mutex);
  if (!f.open || !f.error.empty()) return;
  const std::time_t seconds = std::chrono::system_clock::to_time_t(wall);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch()).count() % 1000;
  char stamp[96];
  std::snprintf(stamp, sizeof stamp, "%10.3fs %04d-%02d-%02d %02d:%02d:%02d.%03d %-7s ", simulatedSeconds,
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, static_cast<int>(millis), LevelName(severity));
  char suffix[24];
  CountSuffix(count, suffix);
  // Every line of a message carries the stamp, so each one can be found and matched on its own.
  for (;;) {
    const auto end = text.find('\n');
    f.gathered += stamp;
    f.gathered.append(text.substr(0, end));
    if (end == std::string_view::npos) break;
    f.gathered += '\n';
    text.remove_prefix(end + 1);
  }
  f.gathered += suffix;
  f.gathered += '\n';
  if (f.gathered.size() >= kGatherBytes) HandOver(f);
}

void LogFile::Flush() {
  auto& f = File();
  std::lock_guard lock(f.mutex);
  HandOver(f);
}

core::TypeRegistry& OutputTypes() {
  static core::TypeRegistry types = [] {
    core::TypeRegistry t;
    t.Register<EngineOutput, ILoggerOutput>();
    t.Register<ConsoleOutput, ILoggerOutput>();
    t.Register<TerminalOutput, ILoggerOutput>();
    t.Register<FileOutput, ILoggerOutput>();
    return t;
  }();
  return types;
}

}  // namespace framework::logging
