#pragma once
// Where log messages end up. The configuration names an output by its full class name; the
// classes it may name are those in OutputTypes(), which starts with the built-in outputs and can be
// given more by the composition root.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/Result.h"
#include "framework/core/TypeRegistry.h"
#include "framework/logging/Severity.h"

namespace engine {
class Object;
}

namespace framework::logging {

class ILoggerOutput {
 public:
  virtual ~ILoggerOutput() = default;
  // May be called from any thread.
  virtual void Log(std::string_view message, std::uint32_t priority, Severity severity,
                   const engine::Object* context) = 0;
  void Log(std::string_view message, std::uint32_t priority, Severity severity) {
    Log(message, priority, severity, nullptr);
  }
  // Writes out whatever the output holds back; called at the end of every frame and at exit.
  virtual void Flush() {}
};

// Writes to the engine's console (engine::Debug) with the matching level. The engine's console has
// no context-carrying entry, so a context object does not change what is written.
class EngineOutput final : public ILoggerOutput {
 public:
  static constexpr std::string_view TypeName = "framework.logging.EngineOutput";
  using ILoggerOutput::Log;
  void Log(std::string_view message, std::uint32_t priority, Severity severity,
           const engine::Object* context) override;

  // When the engine's console hands its lines to the logger (Log::EngineLine), the two must not
  // feed each other: a line on its way from the console to the logger is not written back to the
  // console, and a line the logger writes to the console is not handed to the logger again.
  static inline thread_local bool forwardingEngineLine = false;
  static inline thread_local bool writingEngineLine = false;
};

// Writes each message as one line to the standard output.
class ConsoleOutput final : public ILoggerOutput {
 public:
  static constexpr std::string_view TypeName = "framework.logging.ConsoleOutput";
  using ILoggerOutput::Log;
  void Log(std::string_view message, std::uint32_t priority, Severity severity,
           const engine::Object* context) override;
};

// The simulated second that stamps the lines of the file output; the host sets it every frame.
void SetSimulatedSeconds(double seconds);
double SimulatedSeconds();

// Base of the outputs that write lines: a line that repeats the one before it (same severity and
// text) is not written again but counted, and written once with its count when another line comes
// or at Flush, so a frame that logs "[CP] Hide banner" five times writes "[CP] Hide banner (×5)".
// Severities other than Info, Warning and Error are not written.
class LineOutput : public ILoggerOutput {
 public:
  using ILoggerOutput::Log;
  void Log(std::string_view message, std::uint32_t priority, Severity severity,
           const engine::Object* context) final;
  void Flush() final;

 protected:
  struct Line {
    Severity severity;
    std::string_view text;
    int count;  // 1, or how many times it came in a row
    double simulatedSeconds;
    std::chrono::system_clock::time_point wall;
  };
  // Both run under the output's lock.
  virtual void Write(const Line& line) = 0;
  virtual void AfterFlush() {}

 private:
  void WriteHeld();

  std::mutex mutex_;
  bool held_ = false;
  Severity heldSeverity_ = Severity::None;
  std::string heldText_;
  int heldCount_ = 0;
  double heldSeconds_ = 0;
  std::chrono::system_clock::time_point heldWall_;
};

// The program's console: standard error, warnings and errors with "warning: " and "error: " in
// front, as the engine's console writes them.
class TerminalOutput final : public LineOutput {
 public:
  static constexpr std::string_view TypeName = "framework.logging.TerminalOutput";

 protected:
  void Write(const Line& line) override;
};

// The log file: every line with the simulated second, the wall time and the level,
//
//     62.350s 2026-05-01 14:03:22.123 info    [CP] Hide banner (×5)
//
// written to the file LogFile opened (nothing while none is open). Lines are gathered in memory and
// handed at the end of each frame to the file's writer thread, so a frame makes no system call for
// them; an error line waits until it is on its way to the disk.
class FileOutput final : public LineOutput {
 public:
  static constexpr std::string_view TypeName = "framework.logging.FileOutput";

 protected:
  void Write(const Line& line) override;
  void AfterFlush() override;
};

// The one log file of the process. Opened in append mode; when it would grow past `rotateBytes` it
// becomes NAME.1 (NAME.1 becomes NAME.2, and so on; the oldest of `keep` is dropped) and a new one
// starts. Any thread may append; one thread of the file's own writes. Open and Close belong to the
// main thread; both wait for what was handed over to be written.
class LogFile {
 public:
  static constexpr std::uintmax_t kRotateBytes = 4u << 20;
  static constexpr int kKeep = 3;

  static engine::Result<> Open(const std::filesystem::path& path, std::uintmax_t rotateBytes = kRotateBytes,
                               int keep = kKeep);
  // Writes out what is gathered and closes the file.
  static void Close();
  static bool IsOpen();
  static const std::filesystem::path& Path();
  // Waits until everything gathered so far is written, then says which write failed first since
  // Open (the file is not written to after it), or success.
  static engine::Result<> Written();

  // Adds one formatted line to what is gathered (FileOutput).
  static void Append(Severity severity, std::string_view text, int count, double simulatedSeconds,
                     std::chrono::system_clock::time_point wall);
  // Hands what is gathered to the writer thread, without waiting.
  static void Flush();
};

// The output classes configuration may name. Fill it before the logger configuration is loaded;
// main thread only.
core::TypeRegistry& OutputTypes();

}  // namespace framework::logging
