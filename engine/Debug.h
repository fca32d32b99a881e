#pragma once
// The engine's console: where engine code and the framework's engine output write their lines.
// Thread-safe. The sink can be replaced (tests capture lines; the window host may mirror them).
#include <functional>
#include <string>
#include <string_view>

namespace engine {

enum class LogType { Log, Warning, Error };

class Debug {
 public:
  using Sink = std::function<void(LogType, std::string_view)>;

  static void Log(std::string_view message) { Write(LogType::Log, message); }
  static void LogWarning(std::string_view message) { Write(LogType::Warning, message); }
  static void LogError(std::string_view message) { Write(LogType::Error, message); }
  static void Write(LogType type, std::string_view message);
  // Inside a catch block: logs the exception being handled as an error, `context` first.
  static void LogCurrentException(std::string_view context);

  // Replaces the sink; an empty function restores the default (stderr). Returns the previous sink.
  static Sink SetSink(Sink sink);
};

}  // namespace engine
