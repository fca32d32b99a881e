#include "framework/logging/LoggerOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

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
  if (line.severity == Severity::Error) LogFile::Flush();
}

void FileOutput::AfterFlush() {
  LogFile::Flush();
}

// [SECTION] LogFile

namespace {

// Gathered text beyond this is written at once rather than at the end of the frame.
constexpr std::size_t kGatherBytes = 64 * 1024;

struct FileState {
  std::mutex mutex;
  int fd = -1;
  std::filesystem::path path;
  std::uintmax_t size = 0;
  std::uintmax_t rotateBytes = LogFile::kRotateBytes;
  int keep = LogFile::kKeep;
  std::string gathered;
  std::string error;  // the first failed write, empty while all went well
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

void WriteGathered(FileState& f) {
  if (f.gathered.empty() || f.fd < 0 || !f.error.empty()) {
    f.gathered.clear();
    return;
  }
  if (f.size > 0 && f.keep > 0 && f.size + f.gathered.size() > f.rotateBytes) Rotate(f);
  std::string_view rest = f.gathered;
  while (!rest.empty()) {
    const ssize_t n = ::write(f.fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      f.error = std::strerror(n < 0 ? errno : EIO);
      break;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
    f.size += static_cast<std::uintmax_t>(n);
  }
  f.gathered.clear();
}

const char* LevelName(Severity severity) {
  return severity == Severity::Error ? "error" : severity == Severity::Warning ? "warning" : "info";
}

}  // namespace

engine::Result<> LogFile::Open(const std::filesystem::path& path, std::uintmax_t rotateBytes, int keep) {
  auto& f = File();
  std::lock_guard lock(f.mutex);
  const int fd = OpenForAppend(path);
  if (fd < 0) return engine::Fail(std::strerror(errno));
  struct stat info {};
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  WriteGathered(f);
  if (f.fd >= 0) ::close(f.fd);
  f.fd = fd;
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
  std::lock_guard lock(f.mutex);
  WriteGathered(f);
  if (f.fd >= 0) ::close(f.fd);
  f.fd = -1;
}

bool LogFile::IsOpen() {
  auto& f = File();
  std::lock_guard lock(f.mutex);
  return f.fd >= 0;
}

const std::filesystem::path& LogFile::Path() {
  return File().path;
}

engine::Result<> LogFile::Written() {
  auto& f = File();
  std::lock_guard lock(f.mutex);
  if (!f.error.empty()) return engine::Fail(f.error);
  return {};
}

void LogFile::Append(Severity severity, std::string_view text, int count, double simulatedSeconds,
                     std::chrono::system_clock::time_point wall) {
  auto& f = File();
  std::lock_guard lock(f.mutex);
  if (f.fd < 0 || !f.error.empty()) return;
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
  if (f.gathered.size() >= kGatherBytes) WriteGathered(f);
}

void LogFile::Flush() {
  auto& f = File();
  std::lock_guard lock(f.mutex);
  WriteGathered(f);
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
